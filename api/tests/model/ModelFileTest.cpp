// Model files through the opened library: a model built through the layers goes through a load,
// a save in each of the thirteen versions and a load of each again, and comes back as written;
// then the files the Part's edge cases name, and the saves that fail.
#include "ModelFileSupport.h"

#include "ArcCurve.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "DefinitionList.h"
#include "Dib.h"
#include "Edge.h"
#include "Face.h"
#include "ImageFiles.h"
#include "ImageRep.h"
#include "Layer.h"
#include "LayerManager.h"
#include "Loop.h"
#include "Material.h"
#include "MaterialManager.h"
#include "PlandrixModel.h"
#include "Texture.h"
#include "UndoRecording.h"
#include "Vertex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace model_file_test {

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;
using kestor::utils::kestor_ustring;
using model_file_support::Bytes;
using model_file_support::ModelFunctions;
using model_file_support::TempFolder;
using Lines = std::vector<std::string>;

constexpr double kPi = 3.14159265358979323846;

// --- the source model, built through this program's own copy of the layers -----------------------

std::vector<CEdge*> Ring(const std::vector<CPoint3d>& corners) {
  // Neighbouring edges share one vertex object. The modulo closes the ring: four corners give the
  // edges 0-1, 1-2, 2-3 and 3-0.
  std::vector<CVertex*> vertices;
  for (const CPoint3d& corner : corners) vertices.push_back(new CVertex(corner));
  std::vector<CEdge*> edges;
  for (size_t i = 0; i < vertices.size(); ++i) edges.push_back(new CEdge(vertices[i], vertices[(i + 1) % vertices.size()], false));
  return edges;
}

// The corners run counterclockwise seen from +z when x0 < x1 and y0 < y1, which agrees with the 0
// 0 1 normal the faces are given.
std::vector<CPoint3d> Square(double x0, double y0, double x1, double y1) {
  return {CPoint3d(x0, y0, 0), CPoint3d(x1, y0, 0), CPoint3d(x1, y1, 0), CPoint3d(x0, y1, 0)};
}

// A 2 x 2 picture as a PNG file's bytes.
CDib* Picture() {
  kestor::imageutils::ImageRep image;
  image.Create(2, 2, kestor::imageutils::kPixelRGB);
  for (int32_t y = 0; y < 2; ++y) {
    uint8_t* row = image.GetRow(y);
    for (int32_t x = 0; x < 2; ++x) {
      // The column sets the first byte and the row the second, so all four pixels differ: 0 0 90,
      // 200 0 90, 0 180 90 and 200 180 90.
      row[x * 3] = static_cast<uint8_t>(200 * x);
      row[x * 3 + 1] = static_cast<uint8_t>(180 * y);
      row[x * 3 + 2] = 90;
    }
  }
  kestor::imageutils::ImageFileData data;
  auto* dib = new CDib;
  // When encoding fails the picture is returned without bytes set, not as null.
  if (data.EncodeFrom(image, kestor::imageutils::kImageTypePng, 70)) {
    dib->SetBytes(static_cast<uint32_t>(data.length), data.bytes, false);
  }
  return dib;
}

// The plane is fixed at z = 0, so the corners must lie in it. The edges and the face are both
// handed to the holder, which is the root or a definition.
void AddFace(CComponent& holder, const std::vector<CPoint3d>& corners, CMaterial* material) {
  std::vector<CEdge*> edges = Ring(corners);
  auto* face = new CFace(static_cast<int32_t>(edges.size()), edges.data(), CPlane3d(0, 0, 1, 0));
  face->SetMaterial(material);
  for (CEdge* edge : edges) holder.Add(edge);
  holder.Add(face);
}

// Faces (one with a hole), a half circle of eight arc edges, a plain and a textured material on
// the two sides of a face, a layer of its own, and a definition placed twice.
void Fill(CPlandrixModel& model) {
  // Undo recording stays suspended until the whole model is built.
  UndoRecordingSuspendScope quiet;
  CComponent& root = *model.GetRoot();
  CLayer* walls = static_cast<CLayerManager*>(root.GetLayerManager())->AddLayer(kestor_ustring(u"Walls"));
  auto* brick = new CMaterial;
  brick->SetName(kestor_ustring(u"Brick"));
  brick->SetColor(kestor::utils::CColor::FromRGBA(170, 60, 40, 255));
  auto* oak = new CMaterial;
  oak->SetName(kestor_ustring(u"Oak"));
  oak->SetTexture(new CTexture(kestor_ustring(u"oak.png"), Picture(), 30.0, 20.0));
  oak->SetType(kMaterialTextured);
  // Both materials join the model's manager before a face uses them, so that the saved model lists
  // each material its faces name.
  root.GetMaterialManager()->AddMaterial(brick);
  root.GetMaterialManager()->AddMaterial(oak);

  std::vector<CEdge*> outer = Ring(Square(0, 0, 10, 10));
  // The 2 by 2 ring lies strictly inside the 10 by 10 one, sharing no corner or edge with it. It
  // becomes an inner loop, not a face of its own.
  std::vector<CEdge*> hole = Ring(Square(4, 4, 6, 6));
  auto* holed = new CFace(4, outer.data(), CPlane3d(0, 0, 1, 0));
  holed->AddInnerLoop(new CLoop(holed->GetNormal(), 4, hole.data()));
  holed->SetMaterial(brick);
  holed->SetBackMaterial(oak);
  holed->SetLayer(walls);
  // The face refers to the edges of both rings, so both go into the root along with it.
  for (auto* edges : {&outer, &hole}) {
    for (CEdge* edge : *edges) root.Add(edge);
  }
  root.Add(holed);
  // A right triangle with sides 3 and 2, far enough along x to touch nothing else; its area is 3.
  AddFace(root, {CPoint3d(20, 0, 0), CPoint3d(23, 0, 0), CPoint3d(23, 2, 0)}, oak);

  // The arc has its centre at (0, 0, 5) and radius 3, and runs from 0 to pi about the z axis.
  auto* arc = new CArcCurve(CPoint3d(0, 0, 5), CVector3d(3, 0, 0), CVector3d(0, 0, 1), 0, kPi);
  std::vector<CVertex*> points;
  // Nine points make eight edges, since the half circle is open and has no closing edge. Point 0
  // is (3, 0, 5), point 4 is at the top near (0, 3, 5) and point 8 is near (-3, 0, 5).
  for (int i = 0; i <= 8; ++i) {
    points.push_back(new CVertex(CPoint3d(3 * std::cos(kPi * i / 8), 3 * std::sin(kPi * i / 8), 5)));
  }
  for (size_t i = 0; i < 8; ++i) {
    auto* edge = new CEdge(points[i], points[i + 1], false);
    edge->SetCurve(arc);
    edge->SetLayer(walls);
    // The curve is told its two ends apart from the edges' own link to it. UpdateGeometry comes
    // after the loop, when all eight edges are attached.
    if (i == 0) arc->SetStartEdge(edge);
    if (i == 7) arc->SetEndEdge(edge);
    root.Add(edge);
  }
  arc->UpdateGeometry(false, false);

  auto* door = new CComponentDefinition;
  door->SetName(kestor_ustring(u"Door"));
  // The definition is listed in the model before it gets content or placements.
  root.GetDefinitionList()->Add(door);
  AddFace(*door, Square(0, 0, 1, 2), brick);
  // The same definition is placed at x = 30 and x = 35, so the description holds two instance
  // lines that differ only in their origin.
  for (double x : {30.0, 35.0}) {
    auto* placement = new CComponentInstance;
    placement->SetTransform(kestor::geometry::CTransformation3d::Translation(CVector3d(x, 1, 0)));
    door->AddInstance(placement);
    root.Add(placement);
  }
}

// --- what is compared ----------------------------------------------------------------------------

std::string Name(const CEntity* entity) {
  // A dynamic_cast of null gives null, so a null entity passes both tests and comes out as "-".
  // "?" marks an entity that is neither a material nor a layer.
  if (const auto* material = dynamic_cast<const CMaterial*>(entity)) return material->GetName().ToUtf8();
  if (const auto* layer = dynamic_cast<const CLayer*>(entity)) return layer->GetName().ToUtf8();
  return entity == nullptr ? "-" : "?";
}

std::string Point(const CPoint3d& p) {
  char text[96];
  // Six significant digits hide small rounding in ordinary coordinates but not near zero: 3 *
  // cos(pi / 2) prints as about 1.8e-16, not as 0. The buffer has room, as one number takes at
  // most 13 characters.
  std::snprintf(text, sizeof text, "(%.6g %.6g %.6g)", p.x, p.y, p.z);
  return text;
}

// One sorted text per element of the component.
Lines Content(CComponent& component) {
  Lines lines;
  std::vector<CDrawingElement*> live;
  // Works on a copy of the element list, in whatever order the component holds it.
  component.GetEntities().CopyTo(live);
  for (CDrawingElement* element : live) {
    std::string line;
    if (auto* face = dynamic_cast<CFace*>(element)) {
      Lines corners;
      CEnumEdgeFace edges(*face);
      for (CEdge* edge = nullptr; edges.Next(edge);) corners.push_back(Point(edge->GetStartVertex()->GetPosition()));
      // A face may start its loop at another edge after a load. Sorted corners give the same text
      // whichever edge comes first.
      std::sort(corners.begin(), corners.end());
      char head[64];
      std::snprintf(head, sizeof head, "face area %.9g loops %d", face->GetArea(), face->GetNumLoops());
      line = head;
      for (const std::string& corner : corners) line += " " + corner;
      line += " front " + Name(face->GetMaterial()) + " back " + Name(face->GetBackMaterial());
    } else if (auto* edge = dynamic_cast<CEdge*>(element)) {
      line = "edge " + Point(edge->GetStartVertex()->GetPosition()) + " " + Point(edge->GetEndVertex()->GetPosition());
      // The radius and edge count are repeated on each edge of the arc, so the source's eight arc
      // edges all end in "arc radius 3 edges 8". A lost curve or a wrongly split one changes those
      // lines.
      if (const auto* arc = dynamic_cast<const CArcCurve*>(edge->GetCurve())) {
        char text[64];
        std::snprintf(text, sizeof text, " arc radius %.9g edges %d", arc->GetArc()->radius, arc->GetEdgeCount());
        line += text;
      }
    } else if (auto* instance = dynamic_cast<CComponentInstance*>(element)) {
      // An instance without a definition is written as "-" instead of being dereferenced.
      line = "instance of " + (instance->GetDefinition() ? instance->GetDefinition()->GetName().ToUtf8() : "-") +
             " at " + Point(instance->GetTransform().Origin());
    } else {
      line = "other";
    }
    // The layer is added for every kind of element, so a lost layer shows on edges as well as on
    // faces.
    lines.push_back(line + " layer " + Name(element->GetLayer()));
  }
  // Elements may come back in another order after a load, so only the set of lines counts. Equal
  // lines stay, so a duplicated element still makes a difference.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The whole model as text: root content, materials, layers, definitions with their content.
Lines Describe(CPlandrixModel& model) {
  CComponent& root = *model.GetRoot();
  // Only the element lines are sorted. Materials, layers and definitions keep the order their
  // lists give, so a changed order there counts as a difference.
  Lines lines = Content(root);
  const CMaterialManager* materials = root.GetMaterialManager();
  for (int32_t i = 0; i < materials->GetCount(); ++i) {
    const auto* material = static_cast<const CMaterial*>(materials->GetAt(static_cast<uint32_t>(i)));
    lines.push_back("material " + material->GetName().ToUtf8() + (material->GetTexture() ? " textured" : ""));
  }
  const auto* layers = static_cast<const CLayerManager*>(root.GetLayerManager());
  for (int32_t i = 0; i < layers->GetCount(); ++i) {
    lines.push_back("layer " + layers->GetLayer(static_cast<uint32_t>(i))->GetName().ToUtf8());
  }
  for (CComponentDefinitionBase* definition : root.GetListedDefinitions()) {
    lines.push_back("definition " + definition->GetName().ToUtf8() + " placed " +
                    std::to_string(definition->GetPlacementCount()));
    // The two spaces keep a definition's content apart from an equal element in the root.
    for (const std::string& line : Content(*definition)) lines.push_back("  " + line);
  }
  return lines;
}

// The file read through this program's copy of the layers.
Lines DescribeFile(const std::string& path) {
  UndoRecordingSuspendScope quiet;
  auto* model = new CPlandrixModel(false);
  // The load must return true and also leave status 0. Otherwise the single line "not read" is
  // compared, which makes the failure plain in the test's output.
  Lines lines = model->LoadFromPath(kestor_ustring::FromUtf8(path.c_str())) && model->GetLoadStatus() == 0
                    ? Describe(*model)
                    : Lines{"not read"};
  model->Release();
  return lines;
}

// Each test gets its own folder, so the same file names can be used in each of them.
class ModelFileTest : public value_tables::LibrarySuite {
 protected:
  // The source model written at 19000 by the layers' own save.
  std::string WriteSource(const std::string& name, Lines* content = nullptr) {
    const std::string path = folder / name;
    UndoRecordingSuspendScope quiet;
    auto* model = new CPlandrixModel(false);
    Fill(*model);
    // The description is taken from the model in memory before the save. The expected text
    // therefore owes nothing to the writer or reader under test.
    if (content != nullptr) *content = Describe(*model);
    EXPECT_TRUE(model->SaveToPath(kestor_ustring::FromUtf8(path.c_str())));
    model->Release();
    return path;
  }

  // The model functions leave nothing open: PDModelCreate still reports the current version.
  void ExpectCurrentVersion() {
    PDModelRef fresh{nullptr};
    // An ASSERT in a helper leaves only the helper; the calling test goes on.
    ASSERT_EQ(api.create(&fresh), PD_ERROR_NONE);
    EXPECT_EQ(api.Version(fresh), "19.2.222");
    api.release(&fresh);
  }

  ModelFunctions api;
  TempFolder folder;
};

TEST_F(ModelFileTest, AModelComesBackAsWrittenFromEachOfTheThirteenVersions) {
  Lines content;
  const std::string source = WriteSource("source.plm", &content);
  // Guards against comparing two nearly empty descriptions. The root alone gives 23 lines: 19
  // edges, 2 faces and 2 instances.
  ASSERT_GT(content.size(), 20u);

  PDModelRef model{nullptr};
  ASSERT_EQ(api.fromFile(&model, source.c_str()), PD_ERROR_NONE);
  EXPECT_EQ(api.Version(model), "19.2.222");
  // The position in this table is the value passed as PDModelVersion, so the order matters. The
  // majors are not continuous: index 5 is 8.0.1 and index 6 is 13.0.1.
  const char* const records[] = {"3.0.1",  "4.0.1",  "5.0.1",  "6.0.1",  "7.0.1",  "8.0.1",   "13.0.1",
                                 "14.0.1", "15.0.1", "16.0.1", "17.0.1", "18.0.1", "19.2.222"};
  for (uint32_t index = 0; index < std::size(records); ++index) {
    SCOPED_TRACE("index " + std::to_string(index));
    const std::string target = folder / ("v" + std::to_string(index) + ".plm");
    // The same opened model is saved each time, so a save that dropped or changed something in
    // memory would also show in the later files.
    ASSERT_EQ(api.saveWithVersion(model, target.c_str(), PDModelVersion(index)), PD_ERROR_NONE);
    EXPECT_EQ(api.Version(model), records[index]) << "the model reports the record written";
    // The written file is read twice: by the library, which reports the version, and by this
    // program's copy of the layers, which describes the content.
    PDModelRef again{nullptr};
    ASSERT_EQ(api.fromFile(&again, target.c_str()), PD_ERROR_NONE);
    EXPECT_EQ(api.Version(again), records[index]);
    EXPECT_EQ(api.release(&again), PD_ERROR_NONE);
    EXPECT_EQ(DescribeFile(target), content);
    ExpectCurrentVersion();
  }
  // The current version again, without an index.
  const std::string current = folder / "current.plm";
  ASSERT_EQ(api.save(model, current.c_str()), PD_ERROR_NONE);
  EXPECT_EQ(api.Version(model), "19.2.222");
  EXPECT_EQ(DescribeFile(current), content);
  EXPECT_EQ(api.release(&model), PD_ERROR_NONE);

  // From memory, read in place.
  const Bytes bytes = model_file_support::ReadBytes(source);
  // The handle can be used again because release has set it back to null. The bytes stay alive
  // until after the second release, as the model is read in place.
  ASSERT_EQ(api.fromBuffer(&model, bytes.data(), bytes.size()), PD_ERROR_NONE);
  EXPECT_EQ(api.Version(model), "19.2.222");
  const std::string fromMemory = folder / "from-memory.plm";
  ASSERT_EQ(api.save(model, fromMemory.c_str()), PD_ERROR_NONE);
  EXPECT_EQ(DescribeFile(fromMemory), content);
  EXPECT_EQ(api.release(&model), PD_ERROR_NONE);
}

// UTF-16 units, as the archive stores texts.
Bytes Utf16(const std::string& text) {
  // Low byte first, with a zero high byte, so this fits ASCII texts only. "20" becomes 32 00 30 00
  // in hexadecimal.
  Bytes bytes;
  for (char c : text) bytes.insert(bytes.end(), {static_cast<uint8_t>(c), 0});
  return bytes;
}

// The version record sits near the file's start as the text "{19.2.222}"; the same text with
// another major.
Bytes WithMajor(Bytes bytes, const std::string& major) {
  const Bytes record = Utf16("{19.2.222}");
  auto at = std::search(bytes.begin(), bytes.end(), record.begin(), record.end());
  // No bytes at all tell the caller that the record was not found.
  if (at == bytes.end()) return {};
  const Bytes replacement = Utf16(major);
  // Two bytes are skipped for the brace. The new major must have as many characters as the old
  // one: "20" turns the record into "{20.2.222}", while a longer text would run over the dot. The
  // file keeps its length, so nothing but the major differs.
  std::copy(replacement.begin(), replacement.end(), at + 2);
  return bytes;
}

TEST_F(ModelFileTest, DamagedEmptyAndForeignFilesGiveTheirCodes) {
  const std::string source = WriteSource("source.plm");
  const Bytes bytes = model_file_support::ReadBytes(source);
  const Bytes newer = WithMajor(bytes, "20");
  ASSERT_FALSE(newer.empty()) << "the version record is found";
  // A well-formed head text that is not the model's.
  Bytes foreign = bytes;
  const Bytes head = Utf16("Plandrix Model");
  auto at = std::search(foreign.begin(), foreign.end(), head.begin(), head.end());
  ASSERT_NE(at, foreign.end());
  // Byte 18 is the low byte of the tenth unit, the M, so the head reads "Plandrix Xodel". Its
  // length and encoding stay valid, and only the text is wrong.
  at[18] = 'X';
  const Bytes truncated(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
  const Bytes text = {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'e', 'l', ' ', 'f', 'i', 'l', 'e'};
  // The two codes are kept apart because opening an empty file succeeds with a default model,
  // while an empty buffer is refused.
  struct Case {
    const char* what;
    Bytes content;
    PDResult fileCode;
    PDResult bufferCode;
  };
  const Case cases[] = {
      {"zero length", {}, PD_ERROR_NONE, PD_ERROR_SERIALIZATION},
      {"another head text", foreign, PD_ERROR_MODEL_INVALID, PD_ERROR_MODEL_INVALID},
      {"text, not even an archive", text, PD_ERROR_SERIALIZATION, PD_ERROR_SERIALIZATION},
      {"a newer major version", newer, PD_ERROR_MODEL_VERSION, PD_ERROR_MODEL_VERSION},
      {"cut in the middle", truncated, PD_ERROR_SERIALIZATION, PD_ERROR_SERIALIZATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder / "case.plm";
    // The one path is used for each case in turn; the write truncates what the last case left.
    ASSERT_TRUE(model_file_support::WriteBytes(path, c.content));
    PDModelRef model{nullptr};
    EXPECT_EQ(api.fromFile(&model, path.c_str()), c.fileCode);
    if (c.fileCode == PD_ERROR_NONE) {
      ASSERT_NE(model.ptr, nullptr);
      EXPECT_EQ(api.Version(model), "19.2.222") << "an empty default model";
      EXPECT_EQ(api.release(&model), PD_ERROR_NONE);
    }
    // Holds on both ways here: a refused load leaves the handle null, and release sets it back to
    // null after a load that worked.
    EXPECT_EQ(model.ptr, nullptr);
    const uint8_t none = 0;
    // An empty vector may have a null data pointer. The address of a real byte with length 0 makes
    // sure that the emptiness is refused and not a null pointer.
    EXPECT_EQ(api.fromBuffer(&model, c.content.empty() ? &none : c.content.data(), c.content.size()), c.bufferCode);
    EXPECT_EQ(model.ptr, nullptr);
    ExpectCurrentVersion();
  }
}

TEST_F(ModelFileTest, ASaveMakesMissingFoldersAndAFailedOneLeavesNothingBehind) {
  const std::string source = WriteSource("source.plm");
  PDModelRef model{nullptr};
  ASSERT_EQ(api.fromFile(&model, source.c_str()), PD_ERROR_NONE);

  // None of the three folders exists yet, so the save has to make the whole chain.
  const std::string nested = folder / "a/b/c/m.plm";
  ASSERT_EQ(api.saveWithVersion(model, nested.c_str(), PDModelVersion_PD8), PD_ERROR_NONE);
  // Both files go through the same reader, so the older format must carry the same content as the
  // source.
  EXPECT_EQ(DescribeFile(nested), DescribeFile(source));
  // The exact set of names also shows that no temporary file stays beside the saved one.
  EXPECT_EQ(TempFolder::Names(folder / "a/b/c"), std::set<std::string>{"m.plm"});

  // A replaced file keeps its mode; a new one gets the umask's.
  ASSERT_EQ(::chmod(nested.c_str(), 0640), 0);
  ASSERT_EQ(api.save(model, nested.c_str()), PD_ERROR_NONE);
  EXPECT_EQ(model_file_support::ModeOf(nested) & 0777, 0640u);

  // Sets up two targets that cannot be written: one whose parent would have to be a folder but is
  // a file, and one that is a folder itself.
  ASSERT_TRUE(model_file_support::WriteText(folder / "plain", "x"));
  ::mkdir((folder / "taken.plm").c_str(), 0755);
  const std::string cannotBeMade = folder / "plain/sub/m.plm";  // a file stands where a folder must go
  const std::string isFolder = folder / "taken.plm";
  for (const std::string& target : {cannotBeMade, isFolder}) {
    // The oldest and the newest format are both tried, which makes four failing saves with the two
    // targets.
    for (PDModelVersion version : {PDModelVersion_PD3, PDModelVersion_PD2019}) {
      SCOPED_TRACE(target + " at index " + std::to_string(version));
      EXPECT_EQ(api.saveWithVersion(model, target.c_str(), version), PD_ERROR_SERIALIZATION);
      // The last save that worked was the current-version one over the nested file. A failed save
      // at PD3 must therefore not leave the model reporting 3.0.1.
      EXPECT_EQ(api.Version(model), "19.2.222") << "the record of the last save that wrote";
      ExpectCurrentVersion();
    }
  }
  EXPECT_EQ(TempFolder::Names(folder.Path()),
            (std::set<std::string>{"a", "plain", "source.plm", "taken.plm"})) << "no temporary file remains";
  // The folder that stood at the target's name is still there and has gained nothing.
  EXPECT_TRUE(TempFolder::Names(isFolder).empty());
  EXPECT_EQ(api.release(&model), PD_ERROR_NONE);
}

}  // namespace model_file_test
