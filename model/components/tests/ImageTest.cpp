/*
 * Exercises CImage, a placement whose definition holds one rectangular face painted with a
 * picture. ImageScene builds that model: the root takes the definition and the image, the root's
 * manager holds the material, and the tests then query, place, store, load, validate or explode
 * the image. Sizes follow from the 640 x 480 rectangle and the placement's scales, while the
 * bitmap itself is 8 x 6 pixels. Exploding depends on installed operations and loading on a
 * feature switch, so the fixture resets both afterwards.
 */
#include "ComponentTestSupport.h"
#include "Dib.h"
#include "Edge.h"
#include "Face.h"
#include "FaceTextureCoords.h"
#include "FeatureSwitches.h"
#include "GuidArchive.h"
#include "Image.h"
#include "Material.h"
#include "MaterialManager.h"
#include "NotificationCenter.h"
#include "ExplodeTestSupport.h"
#include "PlacementExplode.h"
#include "Object.h"
#include "Texture.h"
#include "TextureWriter.h"
#include "Vertex.h"
#include "ViewInterfaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace image_test {

using namespace entity_test;
using namespace component_test;
using archive_test::Concat;
using kestor::geometry::CLine3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;
using kestor::utils::GUID;

class ImageTest : public EntityTest {
 protected:
  ImageTest() { DisableUndoRecording(); }
  // Explode operations and feature switches outlive the objects of a test, so they are taken back
  // here; otherwise one test would decide how the next one explodes or loads.
  ~ImageTest() override {
    SetPlacementExplodeOperations(nullptr);
    kestor::utils::RemoveFeatureSwitches();
  }
};

kestor_ustring U(const char* text) { return kestor_ustring::FromUtf8(text); }

CDib* Picture(int32_t width, int32_t height) {
  auto* dib = new CDib;
  const std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 3), 0x80);
  EXPECT_TRUE(dib->SetPixels(width, height, 24, pixels.data(), 1.0));
  return dib;
}

// An image definition in a root: a rectangle of w x h units painted with an entity-owned picture
// material held by the root's manager, and one image placing it.
struct ImageScene {
  std::unique_ptr<CComponent, Erased> root{new CComponent};
  CComponentDefinition* definition = MakeDefinition("Picture", CComponentDefinitionBase::kImageDefinition);
  CMaterial* pictureMaterial = new CMaterial;
  CFace* face = nullptr;
  CImage* image = nullptr;

  ImageScene(CDib* picture, const char* fileName, double w = 640, double h = 480) {
    root->GetDefinitionList()->Add(definition);
    std::vector<CVertex*> corners{new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(w, 0, 0)),
                                  new CVertex(CPoint3d(w, h, 0)), new CVertex(CPoint3d(0, h, 0))};
    std::vector<CEdge*> edges;
    for (size_t i = 0; i < corners.size(); ++i) {
      // Each edge runs to the next corner and the modulo leads the last one back: corner 3 joins
      // corner 0. Neighbouring edges share vertex objects, so the four form one closed loop.
      edges.push_back(new CEdge(corners[i], corners[(i + 1) % corners.size()], false));
      definition->Add(edges.back());
    }
    face = new CFace(static_cast<int32_t>(edges.size()), edges.data(), CPlane3d(0, 0, 1, 0));
    definition->Add(face);
    pictureMaterial->SetName(U("Picture material"));
    pictureMaterial->SetEntityOwned(true);
    pictureMaterial->SetColor(kestor::utils::CColor(0xFF1E140Au));
    // The texture gets the size of the rectangle in model units, so one picture spans the whole
    // face. The picture may be null, which the last explode test uses.
    pictureMaterial->SetTexture(new CTexture(U(fileName), picture, w, h));
    root->GetMaterialManager()->AddMaterial(pictureMaterial);
    face->SetMaterial(pictureMaterial);
    face->SetBackMaterial(pictureMaterial);
    image = Make();
  }
  CImage* Make() {
    CComponentInstance* made = definition->CreateInstance();
    root->Add(made);
    // Gives null when the definition made a plain placement; that placement has been added to the
    // root either way.
    return dynamic_cast<CImage*>(made);
  }
};

struct EyeLine final : IEyeProvider {
  CLine3d line;
  CLine3d GetEyeLine() const override { return line; }
};

// --- class, construction, copies -----------------------------------------------------------------

TEST_F(ImageTest, ImageDefinitionsPlaceImagesThatCastNoShadowsAndCloneAsImages) {
  const kestor::mfc::CRuntimeClass* found = kestor::mfc::FindRuntimeClass("CImage");
  ASSERT_EQ(found, &CImage::s_runtimeClass);
  for (int32_t target : {3000, 8000, 19000}) {
    EXPECT_EQ(kestor::mfc::GetRegisteredVersionMap(target)->GetVersion("CImage"), 1) << target;
  }
  ImageScene scene(Picture(8, 6), "Tree.png");
  ASSERT_NE(scene.image, nullptr) << "the type-2 definition made its placement through the class name";
  CImage& image = *scene.image;
  EXPECT_EQ(image.GetClassId(), kClassImage);
  EXPECT_EQ(image.GetDefinition(), scene.definition);
  EXPECT_FALSE(image.CastsShadows());
  EXPECT_TRUE(image.ReceivesShadows());
  EXPECT_FALSE(image.CanHaveMaterial());
  EXPECT_TRUE(image.CanExplode());
  // Moved, turned and scaled first, so that comparing the clone's transform below means more than
  // two identities agreeing.
  image.SetPlacement(CPoint3d(1, 2, 3), CVector3d(0, 0, 1), 0.25, 0.5, 0.5);
  std::unique_ptr<CEntity> copy(image.Clone());
  auto* clone = dynamic_cast<CImage*>(copy.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetDefinition(), scene.definition);
  EXPECT_TRUE(clone->GetTransform() == image.GetTransform());
  EXPECT_TRUE(kestor::utils::GuidEquals(clone->GetGuid(), image.GetGuid()));
}

// --- queries and placement -----------------------------------------------------------------------

TEST_F(ImageTest, QueriesGoThroughTheFaceAndPlacementRoundTrips) {
  ImageScene scene(Picture(8, 6), "  C:\\pictures\\Tree.png ");
  CImage& image = *scene.image;
  EXPECT_EQ(image.GetImageFace(), scene.face);
  EXPECT_EQ(image.GetFaceMaterial(), scene.pictureMaterial);
  EXPECT_EQ(image.GetTexture(), scene.pictureMaterial->GetTexture());
  EXPECT_EQ(Utf8(image.GetFileName()), "  C:\\pictures\\Tree.png ");
  // Answers 640 x 480, the size given to the texture and the rectangle, although the bitmap is 8 x
  // 6.
  EXPECT_EQ(image.GetPixelWidth(), 640);
  EXPECT_EQ(image.GetPixelHeight(), 480);

  // The normal has length 2, yet it must come back as a unit vector and leave the scales at 0.5,
  // so 640 becomes 320 and 480 becomes 240.
  image.SetPlacement(CPoint3d(1, 2, 3), CVector3d(0, 2, 0), 0.75, 0.5, 0.5);
  EXPECT_NEAR(image.GetWidth(), 320, 1e-9);
  EXPECT_NEAR(image.GetHeight(), 240, 1e-9);
  EXPECT_NEAR(image.GetRotation(), 0.75, 1e-9);
  EXPECT_NEAR(image.GetNormal().y, 1, 1e-9);
  EXPECT_TRUE(image.GetOrigin().IsEqual(CPoint3d(1, 2, 3), 1e-9));

  image.SetOrigin(CPoint3d(4, 5, 6));
  image.SetNormal(CVector3d(1, 0, 0));
  EXPECT_TRUE(image.GetOrigin().IsEqual(CPoint3d(4, 5, 6), 1e-9));
  EXPECT_NEAR(image.GetNormal().x, 1, 1e-9);
  EXPECT_NEAR(image.GetRotation(), 0.75, 1e-9);
  EXPECT_NEAR(image.GetXScale(), 0.5, 1e-9);

  // Scales are target size over rectangle size: 64 / 640 is 0.1 and 96 / 480 is 0.2.
  image.SetSize(64, 96);
  EXPECT_NEAR(image.GetXScale(), 0.1, 1e-9);
  EXPECT_NEAR(image.GetYScale(), 0.2, 1e-9);
  EXPECT_TRUE(image.GetOrigin().IsEqual(CPoint3d(4, 5, 6), 1e-9));

  EXPECT_FALSE(image.IsBorderHidden());
  image.SetBorderHidden(true);
  EXPECT_TRUE(image.IsBorderHidden());
  int hidden = 0;
  // The comma makes the callback return true whatever the count, which keeps the walk going round
  // all four edges.
  scene.face->GetOuterLoop()->ForEachEdge([&](CEdge* edge) { return hidden += edge->IsHidden() ? 1 : 0, true; });
  EXPECT_EQ(hidden, 4);

  // An image without a definition answers zeros.
  CImage lone;
  EXPECT_EQ(lone.GetImageFace(), nullptr);
  EXPECT_EQ(lone.GetTexture(), nullptr);
  EXPECT_TRUE(lone.GetFileName().empty());
  EXPECT_EQ(lone.GetPixelWidth(), 0);
  EXPECT_EQ(lone.GetWidth(), 0);
  EXPECT_FALSE(lone.IsBorderHidden());
}

// Counts "EntityChanged" for one entity.
class ChangeCount final : public kestor::IObserver {
 public:
  // Registers for the lifetime of the counter; the destructor has to remove it, or the centre
  // would go on calling a dead observer.
  explicit ChangeCount(CEntity* watched) : m_watched(watched) {
    CNotificationCenter::Instance().AddObserver(kEntityChangedNotification, this);
  }
  ~ChangeCount() override { CNotificationCenter::Instance().RemoveObserver(this); }
  // Compares the address sent along, so changes of other entities do not add to the count.
  void OnNotification(const char*, void* data) override { count += data == m_watched ? 1 : 0; }
  int count = 0;

 private:
  CEntity* m_watched;
};

TEST_F(ImageTest, TheTextureWriterTakesThePicturesTexture) {
  ImageScene scene(Picture(8, 6), "Tree.png");
  TextureWriter writer;
  // Entries count from 1, and 0 means that nothing was loaded, as the image without a definition
  // shows below.
  EXPECT_EQ(writer.LoadEntity(scene.image), 1);
  EXPECT_EQ(writer.GetTexture(1), scene.pictureMaterial->GetTexture());
  EXPECT_EQ(writer.LoadFace(scene.face, true), 1) << "the picture face shares the entry";
  CImage lone;
  EXPECT_EQ(writer.LoadEntity(&lone), 0);
}

TEST_F(ImageTest, SetSizeWithinTheToleranceChangesNothing) {
  ImageScene scene(Picture(8, 6), "Tree.png");
  CImage& image = *scene.image;
  image.SetPlacement(CPoint3d(0, 0, 0), CVector3d(0, 0, 1), 0, 0.5, 0.5);
  const CTransformation3d before = image.GetTransform();
  ChangeCount changes(&image);
  // Both sides differ from 320 x 240 by 0.0005 and must cause neither a new transform nor a
  // notification; the width of 320.01 below is a real change.
  image.SetSize(320.0005, 239.9995);
  EXPECT_EQ(changes.count, 0);
  EXPECT_TRUE(image.GetTransform() == before);
  image.SetSize(320.01, 240);
  EXPECT_GT(changes.count, 0);
}

TEST_F(ImageTest, TransformationsKeepAPerpendicularUnitZ) {
  ImageScene scene(Picture(8, 6), "Tree.png");
  CImage& image = *scene.image;
  for (bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored);
    // A z scale of 2 and a z axis leaning out of the picture's normal.
    const CTransformation3d skewed = CTransformation3d::FromAxes(CVector3d(mirrored ? -2 : 2, 0, 0), CVector3d(0, 3, 0),
                                                                 CVector3d(0.5, 0, 2), CPoint3d(1, 1, 1));
    // Setting the transform must straighten z and bring it to length 1 while x and y keep their
    // lengths 2 and 3.
    image.SetTransform(skewed);
    const CTransformation3d t = image.GetTransform();
    EXPECT_NEAR(t.ZScale(), 1, 1e-9);
    EXPECT_NEAR(t.XScale(), 2, 1e-9);
    EXPECT_NEAR(t.YScale(), 3, 1e-9);
    // Plain x cross y would not do for the mirrored case: (-2, 0, 0) cross (0, 3, 0) is (0, 0,
    // -6), which would turn the result into an unmirrored one. The z axis has to keep its side.
    EXPECT_EQ(t.IsMirrored(), mirrored);
    EXPECT_NEAR(CVector3d(t.ZAxis()).Dot(CVector3d(t.XAxis())), 0, 1e-9);
    EXPECT_NEAR(CVector3d(t.ZAxis()).Dot(CVector3d(t.YAxis())), 0, 1e-9);
    EXPECT_TRUE(t.Origin().IsEqual(CPoint3d(1, 1, 1), 1e-9));
  }
}

TEST_F(ImageTest, DistanceRangeMeetsThePlacedPicture) {
  ImageScene scene(Picture(8, 6), "Tree.png");
  CImage& image = *scene.image;
  image.SetPlacement(CPoint3d(0, 0, 5), CVector3d(0, 0, 1), 0, 1, 1);
  EyeLine eye;
  eye.line = CLine3d(CPoint3d(3, 3, 20), CUnitVector3d(0, 0, -1));
  double nearest = -1;
  double farthest = -1;
  ASSERT_TRUE(image.GetDistanceRange(eye, nearest, farthest));
  // Looking down from z 20 at a picture lifted to z 5 gives 15; an untransformed plane would give
  // 20. A flat picture has no depth, so both ends agree.
  EXPECT_NEAR(nearest, 15, 1e-9) << "the plane as placed, not the definition's z = 0";
  EXPECT_NEAR(farthest, 15, 1e-9);
  // Now the line runs parallel to the picture and does not meet it, so there is no range to
  // report.
  eye.line = CLine3d(CPoint3d(3, 3, 20), CUnitVector3d(1, 0, 0));
  EXPECT_FALSE(image.GetDistanceRange(eye, nearest, farthest));
}

// --- records ---------------------------------------------------------------------------------------

const GUID kGuid{0xA1B2C3D4u, 0x1111, 0x2222, {9, 8, 7, 6, 5, 4, 3, 2}};

TEST_F(ImageTest, RecordIsThePlacementsAtEveryTarget) {
  ImageScene scene(Picture(8, 6), "Tree.png");
  CImage& image = *scene.image;
  image.SetPlacement(CPoint3d(1, 2, 3), CVector3d(0, 0, 1), 0.5, 0.5, 0.25);
  image.SetName(U("Tree"));
  image.SetGuid(kGuid);
  for (int32_t target : {3000, 19000}) {
    SCOPED_TRACE(target);
    const Bytes bytes = StoreFor(target, [&](CArchive& ar) {
      // The definition goes first in both archives, so the image's own mention of it is a short
      // reference and the comparison covers the placement's fields.
      ar.WriteObject(scene.definition);
      image.Serialize(ar);
    });
    const Bytes expected = StoreFor(target, [&](CArchive& ar) {
      ar.WriteObject(scene.definition);
      image.CDrawingElement::Serialize(ar);
      ar.WriteObject(scene.definition);
      ar.WriteTransform(image.GetTransform());
      // The record grows with the target: 3000 has neither name nor guid, 19000 has both.
      if (target >= 5000) ar.WriteString(U("Tree"));
      if (target >= 14000) kestor::mfc::GuidArchive(const_cast<GUID&>(kGuid), ar);
    });
    EXPECT_EQ(bytes, expected);
    // As an object the record goes under its own class name.
    const Bytes object = StoreFor(target, [&](CArchive& ar) { ar.WriteObject(&image); });
    const std::string text(object.begin(), object.end());
    EXPECT_NE(text.find("CImage"), std::string::npos);
  }
}

// The image reads by the placement's class version; what it adds happens after every version.
TEST_F(ImageTest, ReadsEveryPlacementVersionThenDropsItsMaterialAndZScale) {
  ImageScene scene(Picture(8, 6), "Tree.png");
  // An empty definition, so that the records hold only the placement's part.
  CComponentDefinition* empty = MakeDefinition("Empty", CComponentDefinitionBase::kImageDefinition);
  scene.root->GetDefinitionList()->Add(empty);
  auto* material = new CMaterial;
  const CTransformation3d zScaled = CTransformation3d::Translation(CVector3d(1, 2, 3)) * CTransformation3d::Scaling(0.5, 0.5, 2);
  // False has to come first, because the switch installed for the second pass stays on until the
  // fixture is destroyed.
  for (bool roundTrip : {false, true}) {
    if (roundTrip) kestor::utils::InstallFeatureSwitches({kestor::utils::feature_switch::kVFFRoundTripTest});
    for (int32_t v = 1; v <= 6; ++v) {
      SCOPED_TRACE(testing::Message() << "v " << v << (roundTrip ? " round trip" : ""));
      // The material comes first, as its manager's would, so the record names it by reference.
      const Bytes bytes = StoreFor(19000, [&](CArchive& ar) {
        ar.WriteObject(material);
        ar.WriteObject(empty);
        scene.image->CDrawingElement::Serialize(ar);
        ar.WriteObject(empty);
        ar.WriteTransform(zScaled);
        // Record layout by version after the transform: 1 has two zeros, 2 has a 1 and the
        // material, 3 has nothing more, 4 has the name, and 5 and 6 have the name and the guid.
        if (v < 2) ar.WriteInt32(0u);
        if (v == 1 || v == 2) {
          ar.WriteInt32(v == 2 ? 1 : 0);
          if (v == 2) ar.WriteObject(material);
        }
        if (v >= 4) ar.WriteString(U("Tree"));
        if (v >= 5) kestor::mfc::GuidArchive(const_cast<GUID&>(kGuid), ar);
      });
      auto* map = RegisteredMapCopy(19000);
      // The bytes were laid out by hand for version v, so the map must tell the reader the same
      // number, or it would take fields at the wrong place.
      map->SetVersion("CComponentInstance", v);
      CComponentDefinition* definition = nullptr;
      std::unique_ptr<CImage, Erased> read(new CImage);
      std::unique_ptr<CEntity, Erased> readMaterial;
      LoadWith(map, bytes, [&](CArchive& ar) {
        // Reads in the order written. The material and the definition must already be known to the
        // archive when the image's record refers to them.
        readMaterial.reset(static_cast<CEntity*>(ar.ReadObject(&CMaterial::s_runtimeClass)));
        definition = static_cast<CComponentDefinition*>(ar.ReadObject(&CComponentDefinition::s_runtimeClass));
        read->Serialize(ar);
      });
      std::unique_ptr<CComponentDefinition, Erased> ownedDefinition(definition);
      EXPECT_EQ(read->GetDefinition(), definition);
      EXPECT_EQ(read->GetMaterial(), nullptr) << "never a material of its own after a load";
      // On a normal load z is brought back from 2 to 1; with the round trip switch the stored 2 is
      // kept.
      EXPECT_NEAR(read->GetTransform().ZScale(), roundTrip ? 2 : 1, 1e-9);
      EXPECT_NEAR(read->GetXScale(), 0.5, 1e-9);
      EXPECT_TRUE(read->GetOrigin().IsEqual(CPoint3d(1, 2, 3), 1e-9));
      EXPECT_EQ(Utf8(read->GetName()), v >= 4 ? "Tree" : "");
      // Erases the image ahead of its definition. ownedDefinition is declared later and would
      // otherwise be destroyed first at the end of the pass.
      read.reset();
    }
  }
  // No manager took this material, so the test has to erase it itself.
  EraseNow(material);
}

// --- validity --------------------------------------------------------------------------------------

TEST_F(ImageTest, ValidityIsThePlacementsForImages) {
  ImageScene scene(Picture(8, 6), "Tree.png");
  EXPECT_EQ(scene.image->CheckValidity(kValidityReport, nullptr), kValid) << Problems();
  CImage lone;
  ClearValidityProblems();
  EXPECT_EQ(lone.CheckValidity(kValidityReport, nullptr), kSeverelyBroken);
  EXPECT_NE(Problems().find("The definition for"), std::string::npos) << Problems();
}

// --- explode ---------------------------------------------------------------------------------------

const CFaceTextureCoords* CoordsOf(const CFace* face) {
  return static_cast<const CFaceTextureCoords*>(face->FindAttributeByClassId(kClassFaceTextureCoords));
}

TEST_F(ImageTest, ExplodesShareOneMaterialPerPictureNamedAfterTheFile) {
  CDib* picture = Picture(8, 6);
  ImageScene scene(picture, " C:\\pictures\\Tree.png");
  // Two images now share the definition, so the first explode has to make its image unique before
  // it moves the face.
  CImage* second = scene.Make();
  scene.image->SetPlacement(CPoint3d(0, 0, 0), CVector3d(0, 0, 1), 0, 0.5, 0.25);
  auto* taken = new CMaterial;
  // Occupies the name the file would give, so the explode has to pick another one starting with
  // Tree.
  taken->SetName(U("Tree"));
  CMaterialManager& manager = *scene.root->GetMaterialManager();
  manager.AddMaterial(taken);

  // Without the editing layer's operations nothing happens.
  scene.image->Explode(nullptr);
  EXPECT_EQ(scene.face->GetMaterial(), scene.pictureMaterial);

  explode_test::InstalledOperations installed;
  CEntitySet out;
  scene.image->ExplodeSlot(nullptr, &out);
  EXPECT_EQ(installed.operations.uniqued, std::vector<CComponentInstance*>{scene.image});
  // The image got a definition of its own first, whose face moved into the root.
  CComponentDefinition* own = scene.image->GetDefinition();
  ASSERT_NE(own, scene.definition);
  EXPECT_EQ(own->GetEntityCount(), 0) << "exploded in place";
  CFace* exploded = nullptr;
  for (CEntity* entity : out) {
    if (entity->GetClassId() == kClassFace) exploded = static_cast<CFace*>(entity);
  }
  ASSERT_NE(exploded, nullptr);
  EXPECT_EQ(exploded->GetParent(), scene.root.get());
  EXPECT_TRUE(scene.root->Contains(exploded));
  auto* made = dynamic_cast<CMaterial*>(exploded->GetMaterial());
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, scene.pictureMaterial);
  EXPECT_EQ(exploded->GetBackMaterial(), made);
  EXPECT_NE(Utf8(made->GetName()), "Tree");
  EXPECT_EQ(Utf8(made->GetName()).rfind("Tree", 0), 0u) << Utf8(made->GetName());
  EXPECT_FALSE(made->IsEntityOwned());
  EXPECT_TRUE(made->GetColor() == scene.pictureMaterial->GetColor());
  ASSERT_NE(made->GetTexture(), nullptr);
  // The new material reuses the bitmap object but has a texture size of its own: 640 x 0.5 = 320
  // and 480 x 0.25 = 120.
  EXPECT_EQ(made->GetTexture()->GetDib(), picture);
  EXPECT_NEAR(made->GetTexture()->GetXSize(), 320, 1e-9) << "the picture at its placed size";
  EXPECT_NEAR(made->GetTexture()->GetYSize(), 120, 1e-9);
  EXPECT_TRUE(manager.Holds(made));
  EXPECT_NEAR(exploded->GetArea(), 640 * 0.5 * 480 * 0.25, 1e-6)
      << "moved by the placement's scaling";

  // The second image of the same picture, now alone on its definition, finds that material; at
  // the identity its face keeps the texture placement as made.
  const size_t count = manager.GetMaterials().size();
  second->Explode(nullptr);
  EXPECT_EQ(scene.face->GetMaterial(), made);
  EXPECT_EQ(scene.face->GetParent(), scene.root.get());
  EXPECT_EQ(manager.GetMaterials().size(), count);
  const CFaceTextureCoords* coords = CoordsOf(scene.face);
  ASSERT_NE(coords, nullptr);
  for (bool front : {true, false}) {
    const auto& side = coords->GetSide(front);
    // These matrix entries are texture size over bitmap size: 320 / 8 = 40 and 120 / 6 = 20. The
    // sizes are those of the first image's material, since the second image reuses it.
    EXPECT_NEAR(side.matrix.m[0], 320.0 / 8, 1e-9);
    EXPECT_NEAR(side.matrix.m[4], 120.0 / 6, 1e-9);
    EXPECT_TRUE(side.HasDirection());
    EXPECT_NEAR(side.direction.z, 1, 1e-12);
  }
}

TEST_F(ImageTest, APictureWithoutAFileNameExplodesIntoImage) {
  ImageScene scene(Picture(8, 6), "");
  explode_test::InstalledOperations installed;
  scene.image->Explode(nullptr);
  auto* made = dynamic_cast<CMaterial*>(scene.face->GetMaterial());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Utf8(made->GetName()), "Image");
  // Counts the merges so far; the same figure after the second explode shows that it stopped
  // before merging anything.
  EXPECT_EQ(installed.operations.merged.size(), 1u);

  // Without a picture no material can be made and nothing explodes.
  ImageScene orphan(nullptr, "Tree.png");
  orphan.image->Explode(nullptr);
  EXPECT_EQ(installed.operations.merged.size(), 1u);
  EXPECT_EQ(orphan.face->GetMaterial(), orphan.pictureMaterial);
  EXPECT_EQ(orphan.face->GetParent(), orphan.definition);
}

}  // namespace image_test
