/*
 * Builds a small sample model, stores components as file bytes in memory, and erases them. The
 * sample covers a layer, two materials, a face with a hole, loose edges and nested definitions,
 * assembled from shared helpers that create geometry and hand it to a holder. Storing writes
 * version information, the version map and then the component, the order LoadComponentFile reads
 * them in. Building and erasing run with undo recording suspended.
 */
#include "FuzzModel.h"

#include "Archive.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "DefinitionList.h"
#include "Dib.h"
#include "Edge.h"
#include "Face.h"
#include "FileFormatVersion.h"
#include "ImageFiles.h"
#include "ImageRep.h"
#include "Layer.h"
#include "LayerManager.h"
#include "Loop.h"
#include "Material.h"
#include "MaterialManager.h"
#include "MemFile.h"
#include "Plane3d.h"
#include "Texture.h"
#include "Transformation3d.h"
#include "UndoRecording.h"
#include "VersionInfo.h"
#include "VersionMap.h"
#include "Vertex.h"

#include <vector>

namespace kestor::fuzz {

namespace fuzz_model_detail {

using geometry::CPlane3d;
using geometry::CPoint3d;
using utils::kestor_ustring;

// Neighbouring edges share one vertex object, and the modulo closes the ring: with four corners,
// the last edge runs from vertex 3 to vertex (3 + 1) % 4 = 0. The new edges belong to no component
// until the caller adds them.
std::vector<CEdge*> Ring(const std::vector<CPoint3d>& corners) {
  std::vector<CVertex*> vertices;
  for (const CPoint3d& corner : corners) vertices.push_back(new CVertex(corner));
  std::vector<CEdge*> edges;
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    edges.push_back(new CEdge(vertices[i], vertices[(i + 1) % vertices.size()], false));
  }
  return edges;
}

// With x0 < x1 and y0 < y1 the corners run counterclockwise seen from above. They all lie at z =
// 0, matching the plane the callers give their faces.
std::vector<CPoint3d> Square(double x0, double y0, double x1, double y1) {
  return {CPoint3d(x0, y0, 0), CPoint3d(x1, y0, 0), CPoint3d(x1, y1, 0), CPoint3d(x0, y1, 0)};
}

// A 2 x 2 picture encoded as a PNG file's bytes.
CDib* Picture() {
  imageutils::ImageRep image;
  image.Create(2, 2, imageutils::kPixelRGB);
  for (int32_t y = 0; y < 2; ++y) {
    uint8_t* row = image.GetRow(y);
    for (int32_t x = 0; x < 2; ++x) {
      // Three bytes a pixel; the four pixels differ, from 0, 0, 90 at the first to 200, 180, 90 at
      // the last.
      row[x * 3] = static_cast<uint8_t>(200 * x);
      row[x * 3 + 1] = static_cast<uint8_t>(180 * y);
      row[x * 3 + 2] = 90;
    }
  }
  imageutils::ImageFileData data;
  auto* dib = new CDib;
  // If encoding fails, the picture is still returned, just without bytes set here.
  if (data.EncodeFrom(image, imageutils::kImageTypePng, 70)) dib->SetBytes(static_cast<uint32_t>(data.length), data.bytes, false);
  return dib;
}

// A square face and a loose edge in `holder`, on `material`.
void AddSquare(CComponent& holder, double at, CMaterial* material) {
  // For at = 20 the square spans x from 20 to 21; the loose edge starts two units above it and
  // shares no vertex with it.
  std::vector<CEdge*> edges = Ring(Square(at, 0, at + 1, 1));
  auto* face = new CFace(4, edges.data(), CPlane3d(0, 0, 1, 0));
  face->SetMaterial(material);
  for (CEdge* edge : edges) holder.Add(edge);
  holder.Add(face);
  holder.Add(new CEdge(new CVertex(CPoint3d(at, 0, 2)), new CVertex(CPoint3d(at, 1, 3)), false));
}

// The placement is registered with its definition and also added to the holder that shows it,
// shifted along x alone.
void Place(CComponentDefinition* definition, CComponent& holder, double x) {
  auto* placement = new CComponentInstance;
  placement->SetTransform(geometry::CTransformation3d::Translation(geometry::CVector3d(x, 0, 0)));
  definition->AddInstance(placement);
  holder.Add(placement);
}

}  // namespace fuzz_model_detail

CComponent* MakeSeedComponent() {
  auto* root = new CComponent;
  FillSeedComponent(*root);
  return root;
}

void FillSeedComponent(CComponent& holder) {
  using namespace fuzz_model_detail;
  const UndoRecordingSuspendScope suspend;
  CComponent* root = &holder;
  auto* layers = static_cast<CLayerManager*>(root->GetLayerManager());
  CLayer* walls = layers->AddLayer(kestor_ustring(u"Walls"));

  auto* brick = new CMaterial;
  brick->SetName(kestor_ustring(u"Brick"));
  brick->SetColor(utils::CColor::FromRGBA(170, 60, 40, 255));
  brick->SetTransparency(0.25);
  auto* oak = new CMaterial;
  oak->SetName(kestor_ustring(u"Oak"));
  oak->SetTexture(new CTexture(kestor_ustring(u"oak.png"), Picture(), 30.0, 20.0));
  oak->SetType(kMaterialTextured);
  root->GetMaterialManager()->AddMaterial(brick);
  root->GetMaterialManager()->AddMaterial(oak);

  std::vector<CEdge*> outer = Ring(Square(0, 0, 10, 10));
  // The hole spans 4 to 6 on both axes, well inside the outer square's 0 to 10.
  std::vector<CEdge*> hole = Ring(Square(4, 4, 6, 6));
  auto* holed = new CFace(4, outer.data(), CPlane3d(0, 0, 1, 0));
  holed->AddInnerLoop(new CLoop(holed->GetNormal(), 4, hole.data()));
  holed->SetMaterial(brick);
  holed->SetBackMaterial(oak);
  holed->SetLayer(walls);
  // A face does not list its edges in the component, so both rings are added separately.
  for (auto* edges : {&outer, &hole}) {
    for (CEdge* edge : *edges) root->Add(edge);
  }
  root->Add(holed);
  AddSquare(*root, 20, oak);

  auto* outerDefinition = new CComponentDefinition;
  outerDefinition->SetName(kestor_ustring(u"Cabinet"));
  auto* innerDefinition = new CComponentDefinition;
  innerDefinition->SetName(kestor_ustring(u"Door"));
  root->GetDefinitionList()->Add(innerDefinition);
  root->GetDefinitionList()->Add(outerDefinition);
  AddSquare(*innerDefinition, 0, brick);
  AddSquare(*outerDefinition, 5, nullptr);
  // Door sits twice inside Cabinet, and Cabinet once in the root at 40, so the Door squares start
  // at x = 41 and x = 43 and Cabinet's own square at 45.
  Place(innerDefinition, *outerDefinition, 1);
  Place(innerDefinition, *outerDefinition, 3);
  Place(outerDefinition, *root, 40);
}

void EraseModel(CComponent* component) {
  if (component == nullptr) return;
  const UndoRecordingSuspendScope suspend;
  component->Erase();
}

std::string StoreComponentFile(const CComponent& component, int32_t fileFormatVersion) {
  const mfc::FileFormatVersionScope target(fileFormatVersion);
  mfc::CMemFile file;
  {
    mfc::CArchive archive(&file, mfc::CArchive::kStore);
    mfc::CVersionInfo().Serialize(archive);
    mfc::WriteVersionMap(archive, fileFormatVersion);
    archive.WriteObject(&component);
    // Closing flushes what the archive has buffered, so the length taken below covers the whole
    // file.
    archive.Close();
  }
  const uint64_t length = file.GetLength();
  // Writing leaves the position at the end; without this the read would start there.
  file.Seek(0, mfc::CFile::kBegin);
  std::string bytes(length, '\0');
  file.Read(bytes.data(), static_cast<uint32_t>(length));
  return bytes;
}

std::string StoreUnlistedEdgeFile(int32_t fileFormatVersion) {
  using namespace fuzz_model_detail;
  const UndoRecordingSuspendScope suspend;
  auto* root = new CComponent;
  std::vector<CEdge*> edges = Ring(Square(0, 0, 2, 2));
  // The edges are left out of the component while it is stored, so the file reaches them through
  // the face alone.
  root->Add(new CFace(4, edges.data(), CPlane3d(0, 0, 1, 0)));
  std::string bytes = StoreComponentFile(*root, fileFormatVersion);
  // Listed now, so that erasing frees them.
  for (CEdge* edge : edges) root->Add(edge);
  EraseModel(root);
  return bytes;
}

}  // namespace kestor::fuzz
