#pragma once
// Model files in memory and on disk for the tests: saving a model to bytes, loading bytes into a
// model, and patching saved files (head text, version string, a map entry, a cut) so that each
// gate of the head is tested on files this library wrote.

#include "ModelTestSupport.h"

#include "Archive.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "DefinitionList.h"
#include "Edge.h"
#include "Face.h"
#include "Layer.h"
#include "LayerManager.h"
#include "Loop.h"
#include "Material.h"
#include "MaterialManager.h"
#include "Plane3d.h"
#include "Transformation3d.h"
#include "UndoRecording.h"
#include "Vertex.h"
#include "FileFormatVersion.h"
#include "MemFile.h"
#include "PlandrixModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace model_file_support {

using Bytes = std::vector<uint8_t>;

// The model written at the target version through its own Serialize, as SaveToPath writes it.
inline Bytes SaveToBytes(CPlandrixModel& model, int32_t target) {
  kestor::mfc::SetFileFormatVersion(target);
  kestor::mfc::CMemFile file;
  {
    kestor::mfc::CArchive archive(&file, kestor::mfc::CArchive::kStore);
    model.Serialize(archive);
    archive.Close();
  }
  const uint64_t length = file.GetLength();
  file.Seek(0, kestor::mfc::CFile::kBegin);
  Bytes bytes(length);
  file.Read(bytes.data(), static_cast<uint32_t>(length));
  return bytes;
}

// LoadFromFile over a memory file holding the bytes.
inline bool LoadBytes(CPlandrixModel& model, const Bytes& bytes) {
  Bytes copy = bytes;
  kestor::mfc::CMemFile file(copy.data(), copy.size());
  return model.LoadFromFile(file);
}

inline Bytes ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The archive's string form of ASCII text: length byte, then the UTF-16 flag form.
inline Bytes StringBytes(const std::string& text) {
  return archive_test::Store([&](kestor::mfc::CArchive& ar) { ar.WriteString(kestor::utils::kestor_ustring(text.c_str())); });
}

inline std::ptrdiff_t Find(const Bytes& bytes, const Bytes& part, std::size_t from = 0) {
  const auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), part.begin(), part.end());
  return at == bytes.end() ? -1 : at - bytes.begin();
}

// Replaces the first occurrence of `from` by `to` (any lengths).
inline Bytes Patched(Bytes bytes, const Bytes& from, const Bytes& to) {
  const std::ptrdiff_t at = Find(bytes, from);
  EXPECT_GE(at, 0) << "the part to patch is in the file";
  if (at < 0) return bytes;
  bytes.erase(bytes.begin() + at, bytes.begin() + at + static_cast<std::ptrdiff_t>(from.size()));
  bytes.insert(bytes.begin() + at, to.begin(), to.end());
  return bytes;
}

inline Bytes PatchedText(const Bytes& bytes, const std::string& from, const std::string& to) {
  return Patched(bytes, StringBytes(from), StringBytes(to));
}

// A square face of four new edges at x = at, in the holder, on the material.
inline CFace* AddSquare(CComponent& holder, double at, CMaterial* material) {
  using kestor::geometry::CPoint3d;
  const CPoint3d corners[4] = {CPoint3d(at, 0, 0), CPoint3d(at + 1, 0, 0), CPoint3d(at + 1, 1, 0), CPoint3d(at, 1, 0)};
  CVertex* vertices[4];
  for (int i = 0; i < 4; ++i) vertices[i] = new CVertex(corners[i]);
  CEdge* edges[4];
  for (int i = 0; i < 4; ++i) edges[i] = new CEdge(vertices[i], vertices[(i + 1) % 4], false);
  auto* face = new CFace(4, edges, kestor::geometry::CPlane3d(0, 0, 1, 0));
  face->SetMaterial(material);
  for (CEdge* edge : edges) holder.Add(edge);
  holder.Add(face);
  return face;
}

// Faces with a material on a layer of their own, and a definition placed twice in the root.
inline void FillContent(CPlandrixModel& model) {
  const UndoRecordingSuspendScope quiet;
  CComponent& root = *model.GetRoot();
  auto* brick = new CMaterial;
  brick->SetName(kestor::utils::kestor_ustring(u"Brick"));
  brick->SetColor(kestor::utils::CColor::FromRGBA(170, 60, 40, 255));
  root.GetMaterialManager()->AddMaterial(brick);
  CLayer* walls = static_cast<CLayerManager*>(root.GetLayerManager())->AddLayer(kestor::utils::kestor_ustring(u"Walls"));
  AddSquare(root, 0, brick)->SetLayer(walls);
  AddSquare(root, 2, nullptr);
  auto* door = new CComponentDefinition;
  door->SetName(kestor::utils::kestor_ustring(u"Door"));
  root.GetDefinitionList()->Add(door);
  AddSquare(*door, 0, brick);
  for (const double x : {10.0, 20.0}) {
    auto* placement = new CComponentInstance;
    placement->SetTransform(kestor::geometry::CTransformation3d::Translation(kestor::geometry::CVector3d(x, 0, 0)));
    door->AddInstance(placement);
    root.Add(placement);
  }
}

// A temporary folder removed at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pd-model-file-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~TempFolder() {
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& Path() const noexcept { return m_path; }
  kestor::utils::kestor_ustring File(const std::string& name) const {
    return kestor::utils::kestor_ustring::FromUtf8String((m_path / name).string());
  }

 private:
  std::filesystem::path m_path;
};

}  // namespace model_file_support
