// Definitions, instances, groups and images of a model file written by this program's copy of
// the layers, through the opened library: the casts over every placement kind, nested use
// counts, new axes, volumes, attachments, openings, releases as undo steps, and an instance's
// definition saved as a model file of its own.
#include "ModelFileSupport.h"

#include "Component.h"
#include "ComponentBehavior.h"
#include "ComponentDefinition.h"
#include "Attribute.h"
#include "ClassificationValues.h"
#include "ComponentInstance.h"
#include "Dib.h"
#include "Edge.h"
#include "Face.h"
#include "Material.h"
#include "MaterialManager.h"
#include "PlandrixModel.h"
#include "Relationship.h"
#include "Schema.h"
#include "SchemaTypes.h"
#include "SchemaZipFile.h"
#include "Texture.h"
#include "UndoManager.h"
#include "UndoRecording.h"
#include "Vertex.h"

#include <array>
#include <cmath>
#include <functional>
#include <map>

namespace component_placement_test {

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;
using kestor::utils::kestor_ustring;
using model_file_support::ModelFunctions;
using model_file_support::TempFolder;
using namespace value_tables;

using model_file_support::U;

// --- the source model ------------------------------------------------------------------------------

// Faces over shared vertices and edges, so that a closed box is a solid.
class Shells {
 public:
  // The holder is borrowed and must outlive this object. The edges and faces added to it stay
  // there when a temporary Shells goes away, since the maps are mere lookups and delete nothing.
  explicit Shells(CComponent& holder) : m_holder(holder) {}
  CVertex* Vertex(double x, double y, double z) {
    // A new key yields a null pointer, filled through the reference. Coordinates are compared
    // exactly, so two faces share a vertex only when both compute the very same numbers.
    CVertex*& vertex = m_vertices[{x, y, z}];
    if (vertex == nullptr) vertex = new CVertex(CPoint3d(x, y, z));
    return vertex;
  }
  CFace* Face(const std::vector<CVertex*>& corners, const CPlane3d& plane) {
    std::vector<CEdge*> ring;
    for (std::size_t i = 0; i < corners.size(); ++i) {
      CVertex* a = corners[i];
      CVertex* b = corners[(i + 1) % corners.size()];
      // The smaller pointer comes first, so the side from a to b and the side from b to a find the
      // same edge. Neighbouring faces of a box run along their common side in opposite directions.
      CEdge*& edge = m_edges[std::minmax(a, b)];
      if (edge == nullptr) {
        edge = new CEdge(a, b, false);
        // Added once, when first made. The six faces of a closed box have 24 sides but leave 12
        // edges in the holder.
        m_holder.Add(edge);
      }
      ring.push_back(edge);
    }
    auto* face = new CFace(static_cast<int32_t>(ring.size()), ring.data(), plane);
    m_holder.Add(face);
    return face;
  }
  // The box from the origin to (x, y, z) with outward planes; without its top when open.
  void Box(double x, double y, double z, bool open) {
    CVertex* v[8];
    // Bits 0, 1 and 2 of the index choose the far end along x, y and z: corner 5, binary 101, is
    // (x, 0, z).
    for (int i = 0; i < 8; ++i) v[i] = Vertex((i & 1) * x, ((i >> 1) & 1) * y, ((i >> 2) & 1) * z);
    // The corners run counterclockwise seen from outside, here from below, which agrees with the
    // plane's normal along -z. The other sides keep the same rule.
    Face({v[0], v[2], v[3], v[1]}, CPlane3d(0, 0, -1, 0));
    // The last coefficient is the negated distance along the normal, so a top at height 3 has -3.
    // Without this face the four top edges border one face each and the box is no longer closed.
    if (!open) Face({v[4], v[5], v[7], v[6]}, CPlane3d(0, 0, 1, -z));
    Face({v[0], v[1], v[5], v[4]}, CPlane3d(0, -1, 0, 0));
    Face({v[2], v[6], v[7], v[3]}, CPlane3d(0, 1, 0, -y));
    Face({v[0], v[4], v[6], v[2]}, CPlane3d(-1, 0, 0, 0));
    Face({v[1], v[3], v[7], v[5]}, CPlane3d(1, 0, 0, -x));
  }
  // A unit square on z = 0 from (x, y).
  CFace* Square(double x, double y) {
    // Counterclockwise seen from above, in agreement with the normal along +z.
    return Face({Vertex(x, y, 0), Vertex(x + 1, y, 0), Vertex(x + 1, y + 1, 0), Vertex(x, y + 1, 0)},
                CPlane3d(0, 0, 1, 0));
  }

 private:
  CComponent& m_holder;
  std::map<std::array<double, 3>, CVertex*> m_vertices;
  std::map<std::pair<CVertex*, CVertex*>, CEdge*> m_edges;
};

// The transformation is set before the placement joins its holder. The returned pointer is
// borrowed by callers that go on to glue the placement.
CComponentInstance* Place(CComponent& holder, CComponentDefinition* definition, const CTransformation3d& at) {
  CComponentInstance* placement = definition->CreateInstance();
  placement->SetTransform(at);
  holder.Add(placement);
  return placement;
}

// The driving entity is the one the driven entity is attached to. The link is kept in the holder's
// relationship map, not in the two entities passed in.
void Glue(CComponent& holder, CEntity* driving, CEntity* driven) {
  auto* relationship = new CRelationship;
  relationship->SetDriving(driving);
  relationship->SetDriven(driven);
  holder.GetRelationshipMap()->Add(relationship);
}

const CTransformation3d kAtA = CTransformation3d::Translation(CVector3d(10, 0, 0));
// The turn comes first, then the move: the 1 x 2 x 3 box ends up over x from -2 to 0 and y from 20
// to 21. Its x translation is 0, against 10 for A, and BoxAt tells the two apart by that.
const CTransformation3d kAtB =
    CTransformation3d::Translation(CVector3d(0, 20, 0)) * CTransformation3d::Rotation(CPoint3d(), kestor::geometry::CUnitVector3d(0, 0, 1), M_PI / 2);

// Root: a wall square, Box (1 x 2 x 3) placed at A and B with A glued to the wall, the open Shell
// glued to A, Outer (holding one Inner cube) placed twice, a group and an image. Cutter cuts two
// openings and is placed nowhere.
void Fill(CPlandrixModel& model) {
  UndoRecordingSuspendScope quiet;
  CComponent& root = *model.GetRoot();
  // One Shells for each holder, because sharing one would put the same vertices and edges into two
  // components.
  Shells rootShells(root);
  CFace* wall = rootShells.Square(100, 0);

  CComponentDefinition* box = model.CreateDefinition(U("Box"), CComponentDefinitionBase::kPlainComponent);
  Shells(*box).Box(1, 2, 3, false);
  CComponentInstance* a = Place(root, box, kAtA);
  Place(root, box, kAtB);
  CComponentDefinition* shell = model.CreateDefinition(U("Shell"), CComponentDefinitionBase::kPlainComponent);
  Shells(*shell).Box(1, 1, 1, true);
  CComponentInstance* s = Place(root, shell, CTransformation3d::Translation(CVector3d(30, 0, 0)));
  // These two links form a chain, wall to A to Shell, which leaves A with one neighbour on either
  // side for the attachment test.
  Glue(root, wall, a);
  Glue(root, a, s);

  CComponentDefinition* inner = model.CreateDefinition(U("Inner"), CComponentDefinitionBase::kPlainComponent);
  Shells(*inner).Box(1, 1, 1, false);
  CComponentDefinition* outer = model.CreateDefinition(U("Outer"), CComponentDefinitionBase::kPlainComponent);
  // Inner has this single placement, but Outer is placed twice below, so two copies of the cube
  // appear in the model.
  Place(*outer, inner, CTransformation3d());
  Place(root, outer, CTransformation3d::Translation(CVector3d(0, 0, 50)));
  Place(root, outer, CTransformation3d::Translation(CVector3d(0, 0, 60)));

  CComponentDefinition* group = model.CreateDefinition(U("Group"), CComponentDefinitionBase::kGroupDefinition);
  Shells(*group).Square(0, 0);
  Place(root, group, CTransformation3d());

  auto* picture = new CMaterial;
  picture->SetName(U("Picture"));
  picture->SetEntityOwned(true);
  auto* pixels = new CDib;
  // Two by two pixels at 24 bits take 12 bytes, with no padding between the rows.
  const std::vector<uint8_t> grey(2 * 2 * 3, 0x80);
  pixels->SetPixels(2, 2, 24, grey.data(), 1.0);
  picture->SetTexture(new CTexture(U("picture.png"), pixels, 10, 10));
  root.GetMaterialManager()->AddMaterial(picture);
  CComponentDefinition* image = model.CreateDefinition(U("Photo"), CComponentDefinitionBase::kImageDefinition);
  CFace* photo = Shells(*image).Square(0, 0);
  photo->SetMaterial(picture);
  photo->SetBackMaterial(picture);
  Place(root, image, CTransformation3d());

  CComponentDefinition* cutter = model.CreateDefinition(U("Cutter"), CComponentDefinitionBase::kPlainComponent);
  cutter->GetBehavior()->SetSnapsTo(true);
  cutter->GetBehavior()->SetCutsOpening(true);
  // The two squares, at x from 0 to 1 and from 3 to 4, share no edge, so they make two separate
  // openings.
  Shells cuts(*cutter);
  cuts.Square(0, 0);
  cuts.Square(3, 0);
}

// The placements in the root of a model file, by the name of their definition.
std::map<std::string, int> RootPlacements(const std::string& path) {
  // The file is read back with this program's own layers, so a saved file is judged without asking
  // the library that wrote it. Undo recording stays off for the throwaway model.
  UndoRecordingSuspendScope quiet;
  auto* model = new CPlandrixModel(false);
  std::map<std::string, int> counts;
  // Loading must succeed and also report status 0. Otherwise the map holds the single key "not
  // read", which makes a later lookup by definition name fail.
  if (model->LoadFromPath(U(path.c_str())) && model->GetLoadStatus() == 0) {
    std::vector<CDrawingElement*> live;
    model->GetRoot()->GetEntities().CopyTo(live);
    for (const CDrawingElement* element : live) {
      // Edges and faces of the root are passed over. Placements inside other definitions do not
      // appear either, so Inner would not be counted here.
      if (const auto* placement = dynamic_cast<const CComponentInstance*>(element)) {
        ++counts[placement->GetDefinition() != nullptr ? placement->GetDefinition()->GetName().ToUtf8() : "-"];
      }
    }
  } else {
    counts["not read"] = 1;
  }
  model->Release();
  return counts;
}

// --- the fixture -----------------------------------------------------------------------------------

#define PD_PLACEMENT_FN(name) PD_VALUE_FUNCTION(name)

// Loads the file written by Fill and keeps what the tests share: the model, the other models they
// open, and one string reused by the queries. Whatever goes through Load is released in TearDown.
class ComponentPlacementTest : public LibrarySuite {
 protected:
  void SetUp() override {
    source = folder / "parts.plm";
    // Recording stays off until the end of SetUp, loading included. It is on again in the test
    // bodies, where undo steps are counted.
    UndoRecordingSuspendScope quiet;
    auto* built = new CPlandrixModel(false);
    Fill(*built);
    ASSERT_TRUE(built->SaveToPath(U(source.c_str())));
    built->Release();
    ASSERT_EQ(PD_PLACEMENT_FN(PDStringCreate)(&text), kOk);
    model = Load(source);
  }
  void TearDown() override {
    // The member model is a copy of the first entry, so it must not be released a second time on
    // its own.
    for (PDModelRef& opened : models) api.release(&opened);
    PD_PLACEMENT_FN(PDStringRelease)(&text);
  }

  PDModelRef Load(const std::string& path) {
    PDModelRef loaded{nullptr};
    // A check that goes on after failing, since a fatal assertion cannot be used in a function
    // that returns a value.
    EXPECT_EQ(api.fromFile(&loaded, path.c_str()), kOk) << path;
    models.push_back(loaded);
    return loaded;
  }
  std::string Name(PDComponentDefinitionRef definition) {
    // This overwrites the shared string, so a text read earlier must already have been copied out.
    EXPECT_EQ(PD_PLACEMENT_FN(PDComponentDefinitionGetName)(definition, &text), kOk);
    return Utf8Of(text);
  }
  // The definition of that name among the model's definitions of every kind.
  PDComponentDefinitionRef Definition(const char* name) {
    using Lister = PDResult (*)(PDModelRef, size_t, PDComponentDefinitionRef[], size_t*);
    // Groups and images have lists of their own, so all three are searched. The common function
    // type lets one loop call them.
    for (Lister list : {PD_PLACEMENT_FN(PDModelGetComponentDefinitions), PD_PLACEMENT_FN(PDModelGetGroupDefinitions),
                        PD_PLACEMENT_FN(PDModelGetImageDefinitions)}) {
      PDComponentDefinitionRef found[16];
      size_t count = 0;
      EXPECT_EQ(list(model, 16, found, &count), kOk);
      for (size_t i = 0; i < count; ++i) {
        if (Name(found[i]) == name) return found[i];
      }
    }
    // The failure is recorded but the test runs on with a null reference.
    ADD_FAILURE() << "no definition " << name;
    return {nullptr};
  }
  // The order of the placements is not relied on where it matters: the two boxes are told apart by
  // position in BoxAt.
  PDComponentInstanceRef Placement(const char* name, size_t index = 0) {
    PDComponentInstanceRef placements[4];
    size_t count = 0;
    EXPECT_EQ(PD_PLACEMENT_FN(PDComponentDefinitionGetInstances)(Definition(name), 4, placements, &count), kOk);
    EXPECT_LT(index, count) << name;
    return index < count ? placements[index] : PDComponentInstanceRef{nullptr};
  }
  // Placement A of Box is the one moved along x.
  PDComponentInstanceRef BoxAt(bool a) {
    for (size_t i = 0; i < 2; ++i) {
      const PDComponentInstanceRef placement = Placement("Box", i);
      // True for A when a is set and for the other placement when it is not. Valid only while the
      // placements are as loaded: new axes or a save rewrite them, so the tests take both
      // references first.
      if ((Transform(placement).entries[12] == 10.0) == a) return placement;
    }
    ADD_FAILURE() << "no Box placement";
    return {nullptr};
  }
  PDTransformation Transform(PDComponentInstanceRef placement) {
    PDTransformation t = Pattern<PDTransformation>();
    EXPECT_EQ(PD_PLACEMENT_FN(PDComponentInstanceGetTransform)(placement, &t), kOk);
    return t;
  }
  // Takes instances, definitions and the root alike, because the object's address is the same
  // whichever reference type carries it.
  template <class Ref>
  PDBoundingBox3D Bounds(Ref element) {
    PDBoundingBox3D box = Pattern<PDBoundingBox3D>();
    EXPECT_EQ(PD_PLACEMENT_FN(PDDrawingElementGetBoundingBox)(PDDrawingElementRef{element.ptr}, &box), kOk);
    return box;
  }
  CUndoManager& Undo() {
    // The untyped pointer goes to the base class first and then down to the model; a direct cast
    // would be wrong if the base did not sit at the start of the object. This also requires the
    // library and this program to agree on the layout of the classes.
    return *static_cast<CPlandrixModel*>(static_cast<CModelContext*>(model.ptr))->GetUndoManager();
  }
  PDEntitiesRef Root() {
    PDEntitiesRef root{nullptr};
    EXPECT_EQ(PD_PLACEMENT_FN(PDModelGetEntities)(model, &root), kOk);
    return root;
  }

  ModelFunctions api;
  TempFolder folder;
  std::string source;
  std::vector<PDModelRef> models;
  PDModelRef model{nullptr};
  PDStringRef text{nullptr};
};

bool Near(const PDBoundingBox3D& got, const PDBoundingBox3D& want) {
  // The tolerance absorbs the rounding of the quarter turn, whose cosine comes out near 6e-17 and
  // not as 0.
  return Matches(got, want, 1e-9);
}
std::string Show(const PDBoundingBox3D& box) { return Describe(box); }

// --- casts and kinds -------------------------------------------------------------------------------

TEST_F(ComponentPlacementTest, CastsSortEveryPlacementKindAndTheRoot) {
  const PDComponentInstanceRef instance = Placement("Box");
  const PDComponentInstanceRef group = Placement("Group");
  const PDComponentInstanceRef image = Placement("Photo");
  const PDEntitiesRef root = Root();
  struct CastCase {
    const char* what;
    void* object;
    // instance from entity, from element; group from entity, element, instance; definition from
    // entity, element
    std::array<bool, 7> accepted;
  };
  // A group passes as an instance when it comes as an entity but not when it comes as a drawing
  // element. An image fails all seven casts, although it is placed in the same way as the others.
  const CastCase cases[] = {
      {"instance", instance.ptr, {true, true, false, false, false, false, false}},
      {"group", group.ptr, {true, false, true, true, true, false, false}},
      {"image", image.ptr, {false, false, false, false, false, false, false}},
      {"root", root.ptr, {false, false, false, false, false, true, true}},
      {"definition", Definition("Box").ptr, {false, false, false, false, false, true, true}},
  };
  for (const CastCase& row : cases) {
    const PDEntityRef entity{row.object};
    const PDDrawingElementRef element{row.object};
    const std::array<void*, 7> got = {
        PD_PLACEMENT_FN(PDComponentInstanceFromEntity)(entity).ptr,
        PD_PLACEMENT_FN(PDComponentInstanceFromDrawingElement)(element).ptr,
        PD_PLACEMENT_FN(PDGroupFromEntity)(entity).ptr,
        PD_PLACEMENT_FN(PDGroupFromDrawingElement)(element).ptr,
        PD_PLACEMENT_FN(PDGroupFromComponentInstance)(PDComponentInstanceRef{row.object}).ptr,
        PD_PLACEMENT_FN(PDComponentDefinitionFromEntity)(entity).ptr,
        PD_PLACEMENT_FN(PDComponentDefinitionFromDrawingElement)(element).ptr,
    };
    for (std::size_t i = 0; i < got.size(); ++i) {
      // A cast hands back the same address or null, so comparing pointers also shows that no new
      // object was made.
      EXPECT_EQ(got[i], row.accepted[i] ? row.object : nullptr) << row.what << ", cast " << i;
    }
  }

  // The type of an image's definition is left as it was.
  int type = -7;
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentDefinitionGetType)(Definition("Photo"), &type), kOk);
  EXPECT_EQ(type, -7);
  // For a plain definition the call does write, replacing the -7 with 0.
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentDefinitionGetType)(Definition("Box"), &type), kOk);
  EXPECT_EQ(type, 0);
  PDComponentDefinitionRef placed{nullptr};
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentInstanceGetDefinition)(image, &placed), kOk);
  EXPECT_EQ(placed.ptr, Definition("Photo").ptr);
}

// --- counts, axes, volumes, attachments, openings -------------------------------------------------

TEST_F(ComponentPlacementTest, UsedInstancesCountNestedPlacementsThroughTheirHolders) {
  struct UseCase {
    const char* name;
    size_t placements, used;
  };
  // The used count multiplies through the holders: Inner is placed once in Outer, Outer twice in
  // the root, which gives 1 x 2 = 2. Box and Outer lie directly in the root, so both counts agree.
  for (const UseCase& row : {UseCase{"Inner", 1, 2}, UseCase{"Outer", 2, 2}, UseCase{"Box", 2, 2},
                             UseCase{"Cutter", 0, 0}}) {
    size_t placements = 99, used = 99;
    ASSERT_EQ(PD_PLACEMENT_FN(PDComponentDefinitionGetNumInstances)(Definition(row.name), &placements), kOk);
    ASSERT_EQ(PD_PLACEMENT_FN(PDComponentDefinitionGetNumUsedInstances)(Definition(row.name), &used), kOk);
    EXPECT_EQ(placements, row.placements) << row.name;
    EXPECT_EQ(used, row.used) << row.name;
  }
}

TEST_F(ComponentPlacementTest, NewAxesKeepEveryPlacedCopyWhereItWas) {
  const PDComponentDefinitionRef box = Definition("Box");
  // Taken before the axes change, because BoxAt looks for the translation of 10 that the change
  // rewrites.
  const PDComponentInstanceRef a = BoxAt(true), b = BoxAt(false);
  const PDBoundingBox3D atA = Bounds(a), atB = Bounds(b);
  ASSERT_TRUE(Near(atA, PDBoundingBox3D{{10, 0, 0}, {11, 2, 3}})) << Show(atA);
  const PDTransformation before = Transform(a);

  // Axes at (1, 2, 3) turned a quarter about z.
  PDAxesRef axes{nullptr};
  const PDPoint3D origin{1, 2, 3};
  // The new x runs along the old y and the new y along the old -x. Together with z they form a
  // right-handed system.
  const PDVector3D x{0, 1, 0}, y{-1, 0, 0}, z{0, 0, 1};
  ASSERT_EQ(PD_PLACEMENT_FN(PDAxesCreateCustom)(&axes, &origin, &x, &y, &z), kOk);
  // Set away from the origin first, so that the zero read at the end shows that new axes reset it.
  const PDPoint3D insert{0.5, 0.5, 0};
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentDefinitionSetInsertPoint)(box, &insert), kOk);
  // The content is rewritten in the new axes and both placements make up for it. The old origin
  // lies at (-1, -2, -3) from the new one; measured along the new axes that is (-2, 1, -3), while
  // the corner (1, 2, 3) becomes (0, 0, 0).
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentDefinitionSetAxes)(box, axes), kOk);
  EXPECT_EQ(PD_PLACEMENT_FN(PDAxesRelease)(&axes), kOk);

  EXPECT_TRUE(Near(Bounds(a), atA)) << Show(Bounds(a));
  EXPECT_TRUE(Near(Bounds(b), atB)) << Show(Bounds(b));
  EXPECT_FALSE(SameBytes(Transform(a), before)) << "the placement took the change";
  // The content in the axes' coordinates: the corner (1, 2, 3) is the new origin.
  EXPECT_TRUE(Near(Bounds(box), PDBoundingBox3D{{-2, 0, -3}, {0, 1, 0}})) << Show(Bounds(box));
  PDPoint3D point = Pattern<PDPoint3D>();
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentDefinitionGetInsertPoint)(box, &point), kOk);
  EXPECT_TRUE(Matches(point, PDPoint3D{0, 0, 0}, 0.0));
}

TEST_F(ComponentPlacementTest, VolumesOfAClosedBoxAndAnOpenShell) {
  const PDComponentInstanceRef a = BoxAt(true);
  double volume = -1;
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentInstanceComputeVolume)(a, nullptr, &volume), kOk);
  // The placement only moves the box, so its volume stays 1 x 2 x 3 = 6.
  EXPECT_NEAR(volume, 6.0, 1e-9);
  PDTransformation doubled{};
  // Diagonal entries 0, 5 and 10 scale by 2 and entry 15 stays 1. Doubling three directions
  // multiplies the volume by 8, from 6 to 48.
  for (int i : {0, 5, 10, 15}) doubled.entries[i] = i == 15 ? 1 : 2;
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentInstanceComputeVolume)(a, &doubled, &volume), kOk);
  EXPECT_NEAR(volume, 48.0, 1e-9);
  volume = -1;
  // Shell has no top and encloses no volume, so the call reports missing data and leaves the
  // output alone.
  EXPECT_EQ(PD_PLACEMENT_FN(PDComponentInstanceComputeVolume)(Placement("Shell"), nullptr, &volume), PD_ERROR_NO_DATA);
  EXPECT_EQ(volume, -1) << "untouched";
}

// A stands in the middle of the chain made in Fill: Shell is attached to it, and it is itself
// attached to the wall face.
TEST_F(ComponentPlacementTest, AttachmentsAreReadFromBothSides) {
  const PDComponentInstanceRef a = BoxAt(true);
  size_t count = 99;
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentInstanceGetNumAttachedInstances)(a, &count), kOk);
  EXPECT_EQ(count, 1u);
  // The second slot holds a recognisable address, so a write past the reported count would show.
  PDComponentInstanceRef attached[2] = {{nullptr}, {&count}};
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentInstanceGetAttachedInstances)(a, 2, attached, &count), kOk);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(attached[0].ptr, Placement("Shell").ptr);
  EXPECT_EQ(attached[1].ptr, &count) << "left alone";

  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentInstanceGetNumAttachedToDrawingElements)(a, &count), kOk);
  EXPECT_EQ(count, 1u);
  PDDrawingElementRef hosts[1] = {{nullptr}};
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentInstanceGetAttachedToDrawingElements)(a, 1, hosts, &count), kOk);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(PD_PLACEMENT_FN(PDDrawingElementGetType)(hosts[0]), PDRefType_Face);
  // With no room the call still succeeds and reports 0: the count is what was handed out, not what
  // exists.
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentInstanceGetAttachedInstances)(a, 0, attached, &count), kOk);
  EXPECT_EQ(count, 0u);
}

TEST_F(ComponentPlacementTest, ACuttingDefinitionHandsOutItsOpeningsAsPointLists) {
  const PDComponentDefinitionRef cutter = Definition("Cutter");
  size_t count = 99;
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentDefinitionGetNumOpenings)(cutter, &count), kOk);
  EXPECT_EQ(count, 2u);
  PDOpeningRef openings[2] = {{nullptr}, {&count}};
  // Room for one of the two openings: one is returned, and the second slot keeps its marker.
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentDefinitionGetOpenings)(cutter, 1, openings, &count), kOk);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(openings[1].ptr, &count) << "left alone";

  size_t points = 0;
  ASSERT_EQ(PD_PLACEMENT_FN(PDOpeningGetNumPoints)(openings[0], &points), kOk);
  EXPECT_EQ(points, 4u);
  // Six slots for four points, so that the two left over can be compared with the initial pattern.
  std::vector<PDPoint3D> read(6, Pattern<PDPoint3D>());
  ASSERT_EQ(PD_PLACEMENT_FN(PDOpeningGetPoints)(openings[0], read.size(), read.data(), &points), kOk);
  ASSERT_EQ(points, 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(read[i].z, 0.0);
    // The x values are not checked, since they depend on which of the two squares, at 0 or at 3,
    // is handed out first.
    EXPECT_TRUE(read[i].y == 0.0 || read[i].y == 1.0) << i;
  }
  EXPECT_TRUE(SameBytes(read[4], Pattern<PDPoint3D>()));
  EXPECT_EQ(PD_PLACEMENT_FN(PDOpeningGetPoints)(openings[0], 1, nullptr, &points), kNullOut);
  EXPECT_EQ(PD_PLACEMENT_FN(PDOpeningGetNumPoints)(PDOpeningRef{nullptr}, &points), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PD_PLACEMENT_FN(PDOpeningRelease)(&openings[0]), kOk);
  EXPECT_EQ(openings[0].ptr, nullptr);
  // The first release set the reference to null, so a second one meets an invalid object. A null
  // pointer to a reference is a different error, checked next.
  EXPECT_EQ(PD_PLACEMENT_FN(PDOpeningRelease)(&openings[0]), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PD_PLACEMENT_FN(PDOpeningRelease)(nullptr), kNullIn);

  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentDefinitionGetOpenings)(Definition("Box"), 2, openings, &count), kOk);
  EXPECT_EQ(count, 0u) << "a definition that cuts nothing";
}

TEST_F(ComponentPlacementTest, ASchemaTypeClassifiesTheDefinition) {
  // The schema is this program's: the library only reads it.
  UndoRecordingSuspendScope quiet;
  auto* schema = new CSchema(new CSchemaZipFile);
  schema->SetTargetNamespace(u"urn:t");
  schema->SetTitle(U("Parts"));
  auto* door = new CSchemaType(U("urn:t:Door"));
  // The type is added before the load is finished, and its id starts with the target namespace set
  // above.
  ASSERT_TRUE(schema->AddType(door));
  ASSERT_EQ(schema->FinishLoad(nullptr), kSchemaLoaded);

  const PDComponentDefinitionRef box = Definition("Box");
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentDefinitionApplySchemaType)(box, PDSchemaRef{schema}, PDSchemaTypeRef{door}),
            kOk);
  // The untyped address goes through CEntity before the cast down to the drawing element, for the
  // same reason as in Undo.
  const auto* classified = static_cast<CDrawingElement*>(static_cast<CEntity*>(box.ptr));
  const CAttributeNamed* applied = GetAppliedSchemaTypes(classified);
  ASSERT_NE(applied, nullptr);
  kestor_ustring type;
  // The entry is stored under the schema's name, and its value is the id without the namespace:
  // "urn:t:Door" becomes "Door".
  ASSERT_TRUE(applied->GetValue(schema->GetName()).GetText(type));
  EXPECT_EQ(type.ToUtf8(), "Door");
  // The test made the schema itself and gave it to no model, so it erases it here.
  schema->Erase();
}

// --- undo steps ------------------------------------------------------------------------------------

TEST_F(ComponentPlacementTest, PropertyChangesAreUndoStepsThatMergeByNumber) {
  const PDComponentDefinitionRef box = Definition("Box");
  const PDComponentInstanceRef a = BoxAt(true);
  // Starts from the present transformation, so the last case changes nothing but the y
  // translation.
  PDTransformation moved = Transform(a);
  struct StepCase {
    const char* what;
    std::function<PDResult()> call;
    int32_t number;
  };
  // The order of the rows matters, since neighbours with the same number merge. 45, 45, 49, 49, 35
  // give three new steps from five calls.
  const StepCase cases[] = {
      {"definition name", [&] { return PD_PLACEMENT_FN(PDComponentDefinitionSetName)(box, "Crate"); }, 45},
      {"definition description", [&] { return PD_PLACEMENT_FN(PDComponentDefinitionSetDescription)(box, "wood"); }, 45},
      {"instance name", [&] { return PD_PLACEMENT_FN(PDComponentInstanceSetName)(a, "Left"); }, 49},
      {"instance name again", [&] { return PD_PLACEMENT_FN(PDComponentInstanceSetName)(a, "Right"); }, 49},
      {"instance transform",
       [&] {
         moved.entries[13] += 1;
         return PD_PLACEMENT_FN(PDComponentInstanceSetTransform)(a, &moved);
       },
       35},
  };
  int32_t steps = Undo().GetUndoCount();
  // Matches no row's number, so the first call is counted as a new step.
  int32_t last = -1;
  for (const StepCase& row : cases) {
    ASSERT_EQ(row.call(), kOk) << row.what;
    if (row.number != last) ++steps;
    last = row.number;
    EXPECT_EQ(Undo().GetUndoCount(), steps) << row.what;
    EXPECT_EQ(Undo().GetLastOperationId(), row.number) << row.what;
  }
  // A GUID is stored without a step.
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentInstanceSetGuid)(a, "01234567-89ab-cdef-0123-456789abcdef"), kOk);
  EXPECT_EQ(Undo().GetUndoCount(), steps);
}

TEST_F(ComponentPlacementTest, ReleasingAPlacedDefinitionErasesItsPlacementsInOneUndoStep) {
  PDComponentDefinitionRef box = Definition("Box");
  size_t before = 0, after = 0;
  ASSERT_EQ(PD_PLACEMENT_FN(PDModelGetNumComponentDefinitions)(model, &before), kOk);
  const int32_t steps = Undo().GetUndoCount();
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentDefinitionRelease)(&box), kOk);
  EXPECT_EQ(box.ptr, nullptr);
  // The definition and its two placements go together, so a single undo covers them.
  EXPECT_EQ(Undo().GetUndoCount(), steps + 1);
  EXPECT_EQ(Undo().GetLastOperationId(), 92);
  ASSERT_EQ(PD_PLACEMENT_FN(PDModelGetNumComponentDefinitions)(model, &after), kOk);
  EXPECT_EQ(after, before - 1);

  const std::string saved = folder / "released.plm";
  ASSERT_EQ(api.save(model, saved.c_str()), kOk);
  const std::map<std::string, int> placements = RootPlacements(saved);
  EXPECT_EQ(placements.count("Box"), 0u);
  // Shell was glued to the box placement that is gone, yet it stays in the root.
  EXPECT_EQ(placements.at("Shell"), 1);
  EXPECT_EQ(placements.at("Outer"), 2);
}

// --- saving an instance's definition ---------------------------------------------------------------

TEST_F(ComponentPlacementTest, SaveAsWritesThePlacedDefinitionInThisPlacementsCoordinates) {
  const PDComponentDefinitionRef box = Definition("Box");
  const PDComponentInstanceRef a = BoxAt(true), b = BoxAt(false);
  const PDBoundingBox3D atA = Bounds(a), atB = Bounds(b);
  const PDTransformation bBefore = Transform(b);
  // The name given to a new definition serves as a probe for an active model. It is read before
  // the save and again after it, and must be the same both times.
  PDComponentDefinitionRef probe{nullptr};
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentDefinitionCreate)(&probe), kOk);
  ASSERT_EQ(Name(probe), "Component") << "no model is active";
  const int32_t steps = Undo().GetUndoCount();

  // The name does not end in the model extension, so that extension is appended and the given one
  // is kept: box.txt becomes box.txt.plm.
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentInstanceSaveAs)(a, (folder / "box.txt").c_str()), kOk);
  const std::string written = folder / "box.txt.plm";
  EXPECT_EQ(TempFolder::Names(folder.Path()), (std::set<std::string>{"box.txt.plm", "parts.plm"}));

  // This placement is now the identity, the other one changed; both copies stay in place.
  const PDTransformation t = Transform(a);
  // Indexes divisible by 5, namely 0, 5, 10 and 15, are the diagonal.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(t.entries[i], i % 5 == 0 ? 1.0 : 0.0, 1e-12) << "entry " << i;
  // The content of the definition took over A's move of (10, 0, 0). B therefore has to undo that
  // move before applying its own turn and translation, which changes its entries but not its
  // place.
  EXPECT_FALSE(SameBytes(Transform(b), bBefore));
  EXPECT_TRUE(Near(Bounds(a), atA)) << Show(Bounds(a));
  EXPECT_TRUE(Near(Bounds(b), atB)) << Show(Bounds(b));

  // The definition remembers the file; undo recording and the active model are as before.
  EXPECT_EQ(Name(box), "Box");
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentDefinitionGetPath)(box, &text), kOk);
  EXPECT_EQ(Utf8Of(text), written);
  EXPECT_EQ(Undo().GetUndoCount(), steps) << "the save records nothing";
  // A harmless change made to see a step being counted, which shows that the save has switched
  // recording back on.
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentInstanceSetName)(a, "Saved"), kOk);
  EXPECT_EQ(Undo().GetUndoCount(), steps + 1) << "recording is on again";
  PDComponentDefinitionRef after{nullptr};
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentDefinitionCreate)(&after), kOk);
  EXPECT_EQ(Name(after), "Component") << "no model is left active";
  // Both probes were made outside the model, so the test releases them itself.
  for (PDComponentDefinitionRef* made : {&probe, &after}) EXPECT_EQ(PD_PLACEMENT_FN(PDComponentDefinitionRelease)(made), kOk);

  // The file holds the box where A put it.
  const PDModelRef file = Load(written);
  PDEntitiesRef content{nullptr};
  ASSERT_EQ(PD_PLACEMENT_FN(PDModelGetEntities)(file, &content), kOk);
  // The content lies directly in the new file's root at the place it had in the first model, x
  // from 10 to 11.
  EXPECT_TRUE(Near(Bounds(content), atA)) << Show(Bounds(content));
  ASSERT_EQ(PD_PLACEMENT_FN(PDModelGetName)(file, &text), kOk);

  // An upper-case extension is kept as it is.
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentInstanceSaveAs)(b, (folder / "Copy.PLM").c_str()), kOk);
  EXPECT_EQ(TempFolder::Names(folder.Path()), (std::set<std::string>{"Copy.PLM", "box.txt.plm", "parts.plm"}));
  EXPECT_TRUE(Near(Bounds(b), atB)) << Show(Bounds(b));
  // Missing folders are made.
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentInstanceSaveAs)(b, (folder / "new/sub/box").c_str()), kOk);
  // A name without an extension receives the model's own, so box becomes box.plm.
  EXPECT_EQ(TempFolder::Names(folder / "new/sub"), (std::set<std::string>{"box.plm"}));
}

TEST_F(ComponentPlacementTest, SaveAsOverAFolderFailsAndLeavesNoFileBehind) {
  const PDComponentDefinitionRef box = Definition("Box");
  const std::string taken = folder / "taken.plm";
  // Saving as "taken" leads to taken.plm once the extension is added, and a folder of that name
  // cannot be replaced by a file.
  ASSERT_EQ(::mkdir(taken.c_str(), 0700), 0);
  EXPECT_EQ(PD_PLACEMENT_FN(PDComponentInstanceSaveAs)(BoxAt(true), (folder / "taken").c_str()), PD_ERROR_SERIALIZATION);
  // Just the source file and the folder remain, so an unfinished file beside them would be
  // noticed; the next line looks inside the folder as well.
  EXPECT_EQ(TempFolder::Names(folder.Path()), (std::set<std::string>{"parts.plm", "taken.plm"}));
  EXPECT_TRUE(TempFolder::Names(taken).empty());
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentDefinitionGetPath)(box, &text), kOk);
  EXPECT_EQ(Utf8Of(text), "") << "the path changes only with a written file";
  Flag internal = Pattern<Flag>();
  ASSERT_EQ(PD_PLACEMENT_FN(PDComponentDefinitionIsInternal)(box, AsBool(&internal)), kOk);
  // With no file written the definition still counts as internal to its model.
  EXPECT_EQ(internal.byte, kTrue.byte);
}

}  // namespace component_placement_test
