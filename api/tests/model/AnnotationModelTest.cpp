// Instance paths, texts attached through them and fonts, through the opened library on a model
// file written by this program's copy of the layers: a face nested two placements deep, a group,
// an image and a font.
#include "ModelFileSupport.h"

#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "Edge.h"
#include "Face.h"
#include "FontManager.h"
#include "PdFont.h"
#include "PlandrixModel.h"
#include "Text.h"
#include "UndoRecording.h"
#include "Vertex.h"

#include <cmath>
#include <string>

namespace annotation_model_test {

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::utils::kestor_ustring;
using model_file_support::ModelFunctions;
using model_file_support::PidPaths;
using model_file_support::TempFolder;
using namespace value_tables;

using model_file_support::U;
using model_file_support::Pid;

// The persistent ids of what the tests name.
struct Ids {
  // Joined with dots, outermost first, these ids address a path: outer.inner.face leads to the
  // face through both placements. A group or an image needs just its own id, since both lie in the
  // root.
  std::string outer, inner, face, corner, group, image;
};

// Root: "Outer" placed turned a quarter about z and moved by (10, 0, 0), a group and an image;
// "Outer" holds "Inner" moved by (0, 5, 0); "Inner" holds the unit square face, whose corner is
// at (1, 0, 0). A text in the root uses the font "Courier New".
Ids Fill(CPlandrixModel& model) {
  // Undo recording stays suspended until this function returns.
  UndoRecordingSuspendScope quiet;
  CComponent& root = *model.GetRoot();
  CComponentDefinition* inner = model.CreateDefinition(U("Inner"), CComponentDefinitionBase::kPlainComponent);
  std::vector<CVertex*> corners{new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(1, 0, 0)),
                                new CVertex(CPoint3d(1, 1, 0)), new CVertex(CPoint3d(0, 1, 0))};
  std::vector<CEdge*> edges;
  // The remainder closes the ring: edge 3 runs from corner 3 back to corner 0. Neighbouring edges
  // share their vertex object, not just its position.
  for (size_t i = 0; i < corners.size(); ++i) edges.push_back(new CEdge(corners[i], corners[(i + 1) % 4], false));
  auto* face = new CFace(4, edges.data(), CPlane3d(0, 0, 1, 0));
  for (CEdge* edge : edges) inner->Add(edge);
  inner->Add(face);
  CComponentDefinition* outer = model.CreateDefinition(U("Outer"), CComponentDefinitionBase::kPlainComponent);
  CComponentInstance* innerPlaced = inner->CreateInstance();
  innerPlaced->SetTransform(CTransformation3d::Translation(CVector3d(0, 5, 0)));
  outer->Add(innerPlaced);
  CComponentInstance* outerPlaced = outer->CreateInstance();
  // The right factor acts first: the content is turned about the origin and then moved. Swapped,
  // the translation itself would be turned and the corner would end up elsewhere.
  outerPlaced->SetTransform(CTransformation3d::Translation(CVector3d(10, 0, 0)) *
                            CTransformation3d::Rotation(CPoint3d(0, 0, 0), CUnitVector3d(0, 0, 1), M_PI / 2));
  root.Add(outerPlaced);
  CComponentDefinition* group = model.CreateDefinition(U("Group"), CComponentDefinitionBase::kGroupDefinition);
  std::vector<CVertex*> line{new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(0, 0, 1))};
  group->Add(new CEdge(line[0], line[1], false));
  CComponentInstance* grouped = group->CreateInstance();
  root.Add(grouped);
  CComponentDefinition* photo = model.CreateDefinition(U("Photo"), CComponentDefinitionBase::kImageDefinition);
  CComponentInstance* image = photo->CreateInstance();
  root.Add(image);
  // The two flags differ on purpose of telling them apart: the font test expects the first one,
  // true, back as italic and the second one, false, as not bold.
  CPdFont* font = model.GetFontManager()->FindOrCreateFont(U("Courier New"), true, false, 14, 0, true, 2.5);
  auto* text = new CText(U("label"), 0.5, 0.5);
  text->SetFont(font, false);
  root.Add(text);
  // The order must match the fields of Ids. The strings are taken while the entities still exist,
  // because the model is released soon after and the ids are what finds the same entities in the
  // loaded copy.
  return {Pid(outerPlaced), Pid(innerPlaced), Pid(face), Pid(corners[1]), Pid(grouped), Pid(image)};
}

// Library entry points as members. decltype takes each type from the public declaration, so a
// changed signature shows up when the calls below are compiled. Opening and releasing a model come
// from the base.
struct Functions : ModelFunctions {
  decltype(&PDStringCreateFromUTF8) stringFrom = PD_VALUE_FUNCTION(PDStringCreateFromUTF8);
  decltype(&PDStringCreate) stringCreate = PD_VALUE_FUNCTION(PDStringCreate);
  decltype(&PDStringRelease) stringRelease = PD_VALUE_FUNCTION(PDStringRelease);
  decltype(&PDModelGetInstancePathByPid) byPid = PD_VALUE_FUNCTION(PDModelGetInstancePathByPid);
  decltype(&PDModelGetFonts) fonts = PD_VALUE_FUNCTION(PDModelGetFonts);
  decltype(&PDComponentInstanceRelease) releaseInstance = PD_VALUE_FUNCTION(PDComponentInstanceRelease);
  decltype(&PDEntityGetType) entityType = PD_VALUE_FUNCTION(PDEntityGetType);
  decltype(&PDInstancePathCreate) create = PD_VALUE_FUNCTION(PDInstancePathCreate);
  decltype(&PDInstancePathCreateCopy) copy = PD_VALUE_FUNCTION(PDInstancePathCreateCopy);
  decltype(&PDInstancePathRelease) releasePath = PD_VALUE_FUNCTION(PDInstancePathRelease);
  decltype(&PDInstancePathPushInstance) push = PD_VALUE_FUNCTION(PDInstancePathPushInstance);
  decltype(&PDInstancePathPopInstance) pop = PD_VALUE_FUNCTION(PDInstancePathPopInstance);
  decltype(&PDInstancePathSetLeaf) setLeaf = PD_VALUE_FUNCTION(PDInstancePathSetLeaf);
  decltype(&PDInstancePathIsEmpty) isEmpty = PD_VALUE_FUNCTION(PDInstancePathIsEmpty);
  decltype(&PDInstancePathIsValid) isValid = PD_VALUE_FUNCTION(PDInstancePathIsValid);
  decltype(&PDInstancePathGetPathDepth) pathDepth = PD_VALUE_FUNCTION(PDInstancePathGetPathDepth);
  decltype(&PDInstancePathGetFullDepth) fullDepth = PD_VALUE_FUNCTION(PDInstancePathGetFullDepth);
  decltype(&PDInstancePathContains) contains = PD_VALUE_FUNCTION(PDInstancePathContains);
  decltype(&PDInstancePathGetInstanceAtDepth) instanceAt = PD_VALUE_FUNCTION(PDInstancePathGetInstanceAtDepth);
  decltype(&PDInstancePathGetLeaf) leaf = PD_VALUE_FUNCTION(PDInstancePathGetLeaf);
  decltype(&PDInstancePathGetLeafAsEntity) leafEntity = PD_VALUE_FUNCTION(PDInstancePathGetLeafAsEntity);
  decltype(&PDInstancePathGetTransform) transform = PD_VALUE_FUNCTION(PDInstancePathGetTransform);
  decltype(&PDInstancePathGetTransformAtDepth) transformAt = PD_VALUE_FUNCTION(PDInstancePathGetTransformAtDepth);
  decltype(&PDInstancePathGetPersistentID) pid = PD_VALUE_FUNCTION(PDInstancePathGetPersistentID);
  decltype(&PDInstancePathGetPersistentIDAtDepth) pidAt = PD_VALUE_FUNCTION(PDInstancePathGetPersistentIDAtDepth);
  decltype(&PDTextCreate) textCreate = PD_VALUE_FUNCTION(PDTextCreate);
  decltype(&PDTextRelease) textRelease = PD_VALUE_FUNCTION(PDTextRelease);
  decltype(&PDTextSetPoint) setPoint = PD_VALUE_FUNCTION(PDTextSetPoint);
  decltype(&PDTextGetPoint) getPoint = PD_VALUE_FUNCTION(PDTextGetPoint);
  decltype(&PDFontGetFaceName) faceName = PD_VALUE_FUNCTION(PDFontGetFaceName);
  decltype(&PDFontGetPointSize) pointSize = PD_VALUE_FUNCTION(PDFontGetPointSize);
  decltype(&PDFontGetBold) bold = PD_VALUE_FUNCTION(PDFontGetBold);
  decltype(&PDFontGetItalic) italic = PD_VALUE_FUNCTION(PDFontGetItalic);
  decltype(&PDFontGetUseWorldSize) useWorldSize = PD_VALUE_FUNCTION(PDFontGetUseWorldSize);
  decltype(&PDFontGetWorldSize) worldSize = PD_VALUE_FUNCTION(PDFontGetWorldSize);
};

// Each test works on a model that went through a file: this program's layers write it, the library
// reads it back. Pointers into the first model mean nothing in the second, so the tests find
// entities by the ids kept in between.
class AnnotationModelTest : public LibrarySuite {
 protected:
  void SetUp() override {
    const std::string source = folder / "nested.plm";
    {
      UndoRecordingSuspendScope quiet;
      auto* built = new CPlandrixModel(false);
      ids = Fill(*built);
      // A fatal failure leaves SetUp at once, and the test framework then skips the test body.
      ASSERT_TRUE(built->SaveToPath(U(source.c_str())));
      built->Release();
    }
    ASSERT_EQ(api.fromFile(&model, source.c_str()), kOk);
  }
  void TearDown() override {
    // The pointer is still null when SetUp stopped before loading. The test that destroys the
    // model early depends on the same guard.
    if (model.ptr != nullptr) api.release(&model);
  }
  // Paths from these two helpers come from the shared holder. A path made by a direct library call
  // has to be handed to it with Keep.
  PDInstancePathRef NewPath() { return paths.New(); }
  PDInstancePathRef PathOf(const std::string& text) { return paths.Of(model, text); }
  // With the default depth the tests expect the id of the whole path. A failing call comes back as
  // the text "code" and its number, so one string comparison covers both outcomes.
  static std::string PidText(PDInstancePathRef path, int depth = -1) { return PidPaths::Text(path, depth); }
  size_t Depth(PDInstancePathRef path, bool full) {
    // No test expects 99, so a depth that was not written shows up as a mismatch.
    size_t depth = 99;
    // Both functions have the same type, so the flag can pick one of them before the call.
    EXPECT_EQ((full ? api.fullDepth : api.pathDepth)(path, &depth), kOk);
    return depth;
  }
  bool Valid(PDInstancePathRef path) {
    Flag valid = Pattern<Flag>();
    EXPECT_EQ(api.isValid(path, AsBool(&valid)), kOk);
    // The byte is compared as a whole and not read as a bool, so a byte other than the one for
    // true does not pass.
    return valid.byte == kTrue.byte;
  }
  // A path without a leaf is no error here: the call succeeds and the reference is null.
  PDEntityRef LeafOf(PDInstancePathRef path) {
    PDEntityRef entity{nullptr};
    EXPECT_EQ(api.leafEntity(path, &entity), kOk);
    return entity;
  }

  // Members are destroyed in reverse order, the paths first and the function table last, after
  // TearDown has released the model.
  Functions api;
  TempFolder folder;
  Ids ids;
  PDModelRef model{nullptr};
  PidPaths paths;
};

// The point a transformation maps p to, from its column-major entries.
PDPoint3D Mapped(const PDTransformation& t, PDPoint3D p) {
  // Entries 12 to 14 are the translation. The bottom row is left out, so this holds for
  // transformations without perspective or overall scale. For the outer placement the first column
  // is (0, 1, 0) and the translation (10, 0, 0), which takes (1, 0, 0) to (10, 1, 0).
  const double* e = t.entries;
  return {e[0] * p.x + e[4] * p.y + e[8] * p.z + e[12], e[1] * p.x + e[5] * p.y + e[9] * p.z + e[13],
          e[2] * p.x + e[6] * p.y + e[10] * p.z + e[14]};
}

// One path of two instances and a face is read in every way the library offers here, then compared
// with a foreign group and a shortened copy.
TEST_F(AnnotationModelTest, APathReportsItsDepthsInstancesTransformationsAndIds) {
  const std::string full = ids.outer + "." + ids.inner + "." + ids.face;
  const PDInstancePathRef path = PathOf(full);
  EXPECT_TRUE(Valid(path));
  // The path depth counts the instances, outer and inner; the full depth adds the leaf, the face.
  EXPECT_EQ(Depth(path, false), 2u);
  EXPECT_EQ(Depth(path, true), 3u);
  // This reference starts with an unrelated address, so the null read below proves that the call
  // wrote it.
  PDComponentInstanceRef outer{nullptr}, beyond{&outer};
  ASSERT_EQ(api.instanceAt(path, 0, &outer), kOk);
  EXPECT_EQ(api.entityType(PDEntityRef{outer.ptr}), PDRefType_ComponentInstance);
  EXPECT_EQ(api.instanceAt(path, 2, &beyond), kOk) << "the path depth: no instance";
  EXPECT_EQ(beyond.ptr, nullptr);
  // Indexes 0 and 1 name instances and 2, the path depth itself, is still accepted; 3 is the first
  // one out of range.
  EXPECT_EQ(api.instanceAt(path, 3, &beyond), kRange);
  EXPECT_EQ(api.entityType(LeafOf(path)), PDRefType_Face);
  PDDrawingElementRef leaf{nullptr};
  ASSERT_EQ(api.leaf(path, &leaf), kOk);
  EXPECT_EQ(leaf.ptr, LeafOf(path).ptr);

  // Outermost first: the corner (1, 0, 0) of the face goes by (0, 5, 0), is turned and moved by
  // (10, 0, 0).
  const PDPoint3D corner{1, 0, 0};
  PDTransformation whole = Pattern<PDTransformation>(), at = Pattern<PDTransformation>();
  ASSERT_EQ(api.transform(path, &whole), kOk);
  // Traced: (1, 0, 0) moves to (1, 5, 0) in the outer definition, turns to (-5, 1, 0) and moves to
  // (5, 1, 0).
  EXPECT_TRUE(Matches(Mapped(whole, corner), PDPoint3D{5, 1, 0}, 1e-9)) << Describe(Mapped(whole, corner));
  ASSERT_EQ(api.transformAt(path, 0, &at), kOk);
  // Without the inner move the corner turns from (1, 0, 0) to (0, 1, 0) and then moves to (10, 1,
  // 0).
  EXPECT_TRUE(Matches(Mapped(at, corner), PDPoint3D{10, 1, 0}, 1e-9)) << "the outermost placement alone";
  ASSERT_EQ(api.transformAt(path, 2, &at), kOk);
  EXPECT_TRUE(SameBytes(at, whole)) << "the path depth: the whole product";
  EXPECT_EQ(api.transformAt(path, 3, &at), kRange);

  EXPECT_EQ(PidText(path), full);
  // The text up to a depth keeps the ids of the holders before it. Depth 2 stands for the leaf, so
  // it gives the full text, and depth 3 fails.
  EXPECT_EQ(PidText(path, 1), ids.outer + "." + ids.inner);
  EXPECT_EQ(PidText(path, 0), ids.outer);
  EXPECT_EQ(PidText(path, 2), full);
  EXPECT_EQ(PidText(path, 3), "code 8");

  // Contains: the leaf and the instances, nothing else.
  Flag found = Pattern<Flag>();
  ASSERT_EQ(api.contains(path, PDEntityRef{outer.ptr}, AsBool(&found)), kOk);
  EXPECT_EQ(found.byte, kTrue.byte);
  const PDInstancePathRef group = PathOf(ids.group);
  PDComponentInstanceRef grouped{nullptr};
  // A group addressed by its id becomes an instance on the path, which is why it is found at index
  // 0 and not as the leaf.
  ASSERT_EQ(api.instanceAt(group, 0, &grouped), kOk);
  ASSERT_EQ(api.contains(path, PDEntityRef{grouped.ptr}, AsBool(&found)), kOk);
  EXPECT_EQ(found.byte, kFalse.byte);

  // A copy goes its own way.
  PDInstancePathRef copy{nullptr};
  ASSERT_EQ(api.copy(&copy, path), kOk);
  // Kept before the next assertion, which could leave the test early and strand the copy.
  paths.Keep(copy);
  EXPECT_EQ(PidText(copy), full);
  ASSERT_EQ(api.pop(copy), kOk);
  EXPECT_EQ(Depth(copy, false), 1u);
  EXPECT_EQ(Depth(path, false), 2u);
  // Dropping the inner instance leaves outer followed by the face, and the face lies in the inner
  // definition.
  EXPECT_FALSE(Valid(copy)) << "the face is not in the outer definition";
}

// One path goes through a chain of states: empty, a group, the group with an image, the group with
// a face, and the face alone. Each expectation depends on the step before it, so the order of the
// calls matters.
TEST_F(AnnotationModelTest, SetLeafAppendsInstancesAndGroupsAndMakesEverythingElseTheLeaf) {
  const PDInstancePathRef path = NewPath();
  Flag empty = Pattern<Flag>();
  ASSERT_EQ(api.isEmpty(path, AsBool(&empty)), kOk);
  EXPECT_EQ(empty.byte, kTrue.byte);
  EXPECT_FALSE(Valid(path)) << "an empty path";
  EXPECT_EQ(Depth(path, false), 0u);
  EXPECT_EQ(Depth(path, true), 0u);
  EXPECT_EQ(PidText(path), "code 6");
  PDComponentInstanceRef none{&empty};
  // Index 0 equals the path depth of an empty path, so the call succeeds with a null instance;
  // index 1 is already out of range.
  EXPECT_EQ(api.instanceAt(path, 0, &none), kOk);
  EXPECT_EQ(none.ptr, nullptr);
  EXPECT_EQ(api.instanceAt(path, 1, &none), kRange);

  PDComponentInstanceRef group{nullptr};
  ASSERT_EQ(api.instanceAt(PathOf(ids.group), 0, &group), kOk);
  // Though an image is placed through a component instance like a group, its path carries it as
  // the leaf and not among the instances.
  const PDEntityRef imageLeaf = LeafOf(PathOf(ids.image));
  ASSERT_EQ(api.entityType(imageLeaf), PDRefType_Image) << "an image is a leaf";
  const PDEntityRef face = LeafOf(PathOf(ids.outer + "." + ids.inner + "." + ids.face));

  ASSERT_EQ(api.setLeaf(path, PDEntityRef{group.ptr}), kOk);
  EXPECT_EQ(Depth(path, false), 1u) << "a group joins the instances";
  EXPECT_EQ(LeafOf(path).ptr, nullptr);
  EXPECT_TRUE(Valid(path));
  EXPECT_EQ(PidText(path), ids.group);
  ASSERT_EQ(api.setLeaf(path, imageLeaf), kOk);
  EXPECT_EQ(Depth(path, false), 1u);
  // One instance and the leaf make two; the path depth above stays at 1.
  EXPECT_EQ(Depth(path, true), 2u);
  EXPECT_EQ(LeafOf(path).ptr, imageLeaf.ptr);
  ASSERT_EQ(api.setLeaf(path, face), kOk);
  EXPECT_EQ(LeafOf(path).ptr, face.ptr) << "the face replaces the image";
  EXPECT_FALSE(Valid(path)) << "the face is not in the group";
  ASSERT_EQ(api.pop(path), kOk);
  // No instance is left, so the remaining 1 is the face itself.
  EXPECT_EQ(Depth(path, true), 1u) << "pop drops the instance, the leaf stays";
  EXPECT_EQ(api.push(path, PDComponentInstanceRef{nullptr}), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(api.setLeaf(PDInstancePathRef{nullptr}, face), PD_ERROR_INVALID_INPUT);
}

// The path has to outlive what it refers to: first one instance goes, then the whole model.
TEST_F(AnnotationModelTest, APathWhoseFirstInstanceIsErasedIsNotValidAndStaysSoWhenItIsDestroyed) {
  const PDInstancePathRef path = PathOf(ids.outer + "." + ids.inner + "." + ids.face);
  PDComponentInstanceRef outer{nullptr};
  ASSERT_EQ(api.instanceAt(path, 0, &outer), kOk);
  // Releasing an instance that is placed in the model erases it there, while the path still holds
  // its place.
  ASSERT_EQ(api.releaseInstance(&outer), kOk);
  EXPECT_FALSE(Valid(path));
  EXPECT_EQ(PidText(path), "code 6");
  EXPECT_EQ(PidText(path, 0), "code 6");
  // The model takes every entity of the path with it: the path must not keep their addresses.
  ASSERT_EQ(api.release(&model), kOk);
  EXPECT_FALSE(Valid(path));
  EXPECT_EQ(PidText(path), "code 6");
  // Set to a foreign address, so the null below must come from the call and not from the initial
  // value.
  PDComponentInstanceRef gone{&outer};
  ASSERT_EQ(api.instanceAt(path, 0, &gone), kOk);
  EXPECT_EQ(gone.ptr, nullptr);
  EXPECT_EQ(LeafOf(path).ptr, nullptr);
  EXPECT_EQ(Depth(path, false), 2u) << "the places stay, empty";
}

TEST_F(AnnotationModelTest, ATextAttachedThroughAPathFollowsItsEntity) {
  PDTextRef text{nullptr};
  // This text is not added to the model, so the test releases it itself at the end.
  ASSERT_EQ(api.textCreate(&text), kOk);
  const std::string placements = ids.outer + "." + ids.inner + ".";
  const PDInstancePathRef toCorner = PathOf(placements + ids.corner);
  ASSERT_EQ(api.entityType(LeafOf(toCorner)), PDRefType_Vertex);
  ASSERT_EQ(api.setPoint(text, nullptr, toCorner), kOk) << "a vertex needs no point";
  PDPoint3D point = Pattern<PDPoint3D>();
  // The path must exist before the call, which fills it. It is used again for the second read,
  // whose result has to replace the vertex path.
  PDInstancePathRef read = NewPath();
  ASSERT_EQ(api.getPoint(text, &point, &read), kOk);
  // The point comes back in root coordinates: the corner (1, 0, 0) taken through both placements,
  // as in the first test.
  EXPECT_TRUE(Matches(point, PDPoint3D{5, 1, 0}, 1e-9)) << Describe(point);
  EXPECT_EQ(PidText(read), placements + ids.corner);
  // A face needs a point, given in the face's own component.
  const PDInstancePathRef toFace = PathOf(placements + ids.face);
  EXPECT_EQ(api.setPoint(text, nullptr, toFace), PD_ERROR_GENERIC);
  const PDPoint3D onFace{0.5, 0.5, 0};
  ASSERT_EQ(api.setPoint(text, &onFace, toFace), kOk);
  ASSERT_EQ(api.getPoint(text, &point, &read), kOk);
  // Traced: (0.5, 0.5, 0) moves to (0.5, 5.5, 0), turns to (-5.5, 0.5, 0) and moves to (4.5, 0.5,
  // 0).
  EXPECT_TRUE(Matches(point, PDPoint3D{4.5, 0.5, 0}, 1e-9)) << Describe(point);
  EXPECT_EQ(api.entityType(LeafOf(read)), PDRefType_Face);
  ASSERT_EQ(api.textRelease(&text), kOk);
}

TEST_F(AnnotationModelTest, AFontReportsWhatItWasMadeWith) {
  std::vector<PDFontRef> fonts(16, PDFontRef{nullptr});
  size_t count = 0;
  ASSERT_EQ(api.fonts(model, fonts.size(), fonts.data(), &count), kOk);
  // The call reports how many of the sixteen slots it filled; the rest are cut off so that the
  // search meets no null font.
  fonts.resize(count);
  PDStringRef name{nullptr};
  ASSERT_EQ(api.stringCreate(&name), kOk);
  PDFontRef courier{nullptr};
  for (PDFontRef font : fonts) {
    // Searched by name because neither the position of the font in the list nor the absence of
    // other fonts is taken for granted.
    if (api.faceName(font, &name) == kOk && Utf8Of(name) == "Courier New") courier = font;
  }
  ASSERT_NE(courier.ptr, nullptr);
  size_t size = 0;
  Flag isBold = Pattern<Flag>(), isItalic = Pattern<Flag>(), world = Pattern<Flag>();
  double worldSize = 0;
  ASSERT_EQ(api.pointSize(courier, &size), kOk);
  ASSERT_EQ(api.bold(courier, AsBool(&isBold)), kOk);
  ASSERT_EQ(api.italic(courier, AsBool(&isItalic)), kOk);
  ASSERT_EQ(api.useWorldSize(courier, AsBool(&world)), kOk);
  ASSERT_EQ(api.worldSize(courier, &worldSize), kOk);
  EXPECT_EQ(size, 14u);
  EXPECT_EQ(isBold.byte, kFalse.byte);
  EXPECT_EQ(isItalic.byte, kTrue.byte);
  EXPECT_EQ(world.byte, kTrue.byte);
  // 2.5 has an exact binary form, so an exact comparison holds after saving and loading.
  EXPECT_EQ(worldSize, 2.5);
  PDStringRef noString{nullptr};
  // A valid pointer to a null string reference is an invalid output, a null pointer is a null
  // output. With both arguments null, as in the next line but one, the font is judged first.
  EXPECT_EQ(api.faceName(courier, &noString), PD_ERROR_INVALID_OUTPUT);
  EXPECT_EQ(api.faceName(courier, nullptr), kNullOut);
  EXPECT_EQ(api.pointSize(PDFontRef{nullptr}, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(api.worldSize(courier, nullptr), kNullOut);
  api.stringRelease(&name);
}

}  // namespace annotation_model_test
