/*
 * Collects the textures an export uses as numbered entries, then names them and writes their
 * pictures. The load calls find a matching entry or append one; ids are the entry's index plus 1,
 * and since entries are never removed or reordered, an id stays valid for the writer's lifetime.
 * Each picture goes through WriteEntry, which decides whether the texture is written as it is or
 * projected onto a region of the face plane. That region is the entry's box, which grows with
 * every loaded face, so all faces must be loaded before pictures are written or texture
 * coordinates are taken from the box.
 */
#include "TextureWriter.h"

#include "DrawingElement.h"
#include "Entity.h"
#include "Face.h"
#include "FaceTextureCoords.h"
#include "FileSystem.h"
#include "ImageRep.h"
#include "LayerBase.h"
#include "Loop.h"
#include "Material.h"
#include "Path.h"
#include "UVHelper.h"
#include "Vertex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CMatrix3x3;
using kestor::geometry::CPoint3d;
using kestor::utils::kestor_ustring;

namespace {

ImageTextureLookup g_imageTextureLookup = nullptr;

// Wider than twice the matching tolerance of 1e-6.
constexpr double kMatrixCell = 1e-5;

// The cast gives null for a null material as well as for one of another kind, so callers need no
// check of their own.
CTexture* MaterialTexture(const CMaterialBase* material) {
  const auto* textured = dynamic_cast<const CMaterial*>(material);
  return textured != nullptr ? textured->GetTexture() : nullptr;
}

// Registration and lookup both resolve entities here, so they agree on the texture. Faces fall to
// the default: they have two sides and a placement, and go through LoadFace.
CTexture* EntityTexture(const CEntity* entity) {
  if (entity == nullptr) return nullptr;
  switch (entity->GetClassId()) {
    case kClassComponentInstance:
    case kClassGroup:
      if (const auto* element = dynamic_cast<const CDrawingElement*>(entity)) return MaterialTexture(element->GetMaterial());
      return nullptr;
    case kClassImage:
      return g_imageTextureLookup != nullptr ? g_imageTextureLookup(*entity) : nullptr;
    case kClassLayer:
      if (const auto* layer = dynamic_cast<const CLayerBase*>(entity)) return MaterialTexture(layer->GetMaterial());
      return nullptr;
    default:
      return nullptr;
  }
}

TextureRegionBox RegionOf(const CBoundingBox3d& box) {
  TextureRegionBox region;
  region.xLow = box.xmin;
  region.yLow = box.ymin;
  region.xHigh = box.xmax;
  region.yHigh = box.ymax;
  return region;
}

// The comparisons are negated so that NaN bounds count as empty too. A box with xmin equal to xmax
// is not empty.
bool IsEmptyBox(const CBoundingBox3d& box) { return !(box.xmin <= box.xmax) || !(box.ymin <= box.ymax); }

// Base and extension around the last ".".
void SplitName(const kestor_ustring& name, kestor_ustring& base, kestor_ustring& extension) {
  // "a.b.png" splits into "a.b" and "png", and ".png" into an empty base and "png"; the dot itself
  // belongs to neither part.
  const std::size_t dot = name.rfind(u'.');
  if (dot == kestor_ustring::npos) {
    base = name;
    extension.clear();
    return;
  }
  base = name.Left(static_cast<int32_t>(dot));
  extension = name.MidToEnd(static_cast<int32_t>(dot) + 1);
}

}  // namespace

ImageTextureLookup GetImageTextureLookup() noexcept { return g_imageTextureLookup; }

void SetImageTextureLookup(ImageTextureLookup lookup) noexcept { g_imageTextureLookup = lookup; }

// --- registration -----------------------------------------------------------------------------------

std::size_t TextureWriter::CellKeyHash::operator()(const CellKey& k) const noexcept {
  std::size_t h = std::hash<const void*>()(k.texture);
  h ^= std::hash<int64_t>()(k.x) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  h ^= std::hash<int64_t>()(k.y) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

bool TextureWriter::MatrixCell(const CMatrix3x3& matrix, int64_t& x, int64_t& y) {
  // Elements 6 and 7 hold the translation. Flooring keeps cells equally wide across zero: 0.000025
  // falls in cell 2 and -0.000005 in cell -1, where truncation would put the latter in cell 0.
  const double cx = std::floor(matrix.m[6] / kMatrixCell), cy = std::floor(matrix.m[7] / kMatrixCell);
  // Not finite or beyond 64-bit cells: such a matrix equals none and gets an entry of its own.
  if (!(std::fabs(cx) < 4e18) || !(std::fabs(cy) < 4e18)) return false;
  x = static_cast<int64_t>(cx);
  y = static_cast<int64_t>(cy);
  return true;
}

int32_t TextureWriter::FindEntry(const CTexture* texture, const CMatrix3x3& matrix, bool affine) const {
  // A texture has a single affine entry whatever the placement, so the matrix is not looked at.
  if (affine) {
    const auto it = m_affine.find(texture);
    return it != m_affine.end() ? it->second : -1;
  }
  int64_t x = 0, y = 0;
  if (!MatrixCell(matrix, x, y)) return -1;
  int32_t best = -1;
  // Close values can straddle a cell border: 0.0000199 and 0.0000201 differ by only 2e-7 but lie
  // in cells 1 and 2. Searching one cell to each side finds such matches.
  for (int64_t i = x - 1; i <= x + 1; ++i) {
    for (int64_t j = y - 1; j <= y + 1; ++j) {
      const auto it = m_projective.find(CellKey{texture, i, j});
      if (it == m_projective.end()) continue;
      for (int32_t k : it->second) {
        // Cells are not visited in registration order, so the lowest index is kept to make the
        // first registered match win. Testing the index first also spares needless matrix
        // comparisons.
        if ((best < 0 || k < best) &&
            m_entries[static_cast<std::size_t>(k)].matrix.IsEqual(matrix, 1e-6)) {
          best = k;
        }
      }
    }
  }
  return best;
}

// Does not look for duplicates; callers must have had -1 from FindEntry first.
int32_t TextureWriter::Append(CTexture* texture, bool affine, const CMatrix3x3& matrix) {
  const auto index = static_cast<int32_t>(m_entries.size());
  Entry entry;
  entry.texture = texture;
  entry.affine = affine;
  // An affine entry keeps the identity, because faces with different affine placements share it;
  // their placement goes into the texture coordinates instead, through GetSideTextureMatrix.
  if (!affine) entry.matrix = matrix;
  m_entries.push_back(entry);
  if (affine) {
    m_affine.emplace(texture, index);
  } else {
    int64_t x = 0, y = 0;
    if (MatrixCell(matrix, x, y)) m_projective[CellKey{texture, x, y}].push_back(index);
  }
  return index;
}

bool TextureWriter::GetFaceSideMapping(const CFace* face, bool front, CTexture*& texture, CMatrix3x3& matrix,
                                       bool& affine) {
  // The outputs are reset before any return, so a false result without a texture leaves null, the
  // identity and affine.
  texture = nullptr;
  matrix = CMatrix3x3();
  affine = true;
  if (face == nullptr) return false;
  texture = MaterialTexture(front ? face->GetMaterial() : face->GetBackMaterial());
  if (texture == nullptr) return false;
  const CFaceTextureCoords* coords = GetFaceTextureCoords(face);
  if (coords != nullptr && coords->GetSide(front).HasMatrix()) {
    // The stored matrix runs from texture space to the plane; entries need the opposite direction,
    // hence the inverse. A side with no matrix set keeps the identity and counts as affine.
    matrix = coords->GetSide(front).inverse;
    affine = matrix.IsAffine();
  }
  return true;
}

// Uses the same affine entry as faces do, so a group and an affinely placed face with one texture
// get the same id.
int32_t TextureWriter::LoadEntity(const CEntity* entity) {
  CTexture* texture = EntityTexture(entity);
  if (texture == nullptr) return 0;
  const int32_t found = FindEntry(texture, CMatrix3x3(), true);
  return (found >= 0 ? found : Append(texture, true, CMatrix3x3())) + 1;
}

int32_t TextureWriter::LoadFace(const CFace* face, bool front) {
  CTexture* texture = nullptr;
  CMatrix3x3 matrix;
  bool affine = true;
  if (!GetFaceSideMapping(face, front, texture, matrix, affine)) return 0;
  int32_t index = FindEntry(texture, matrix, affine);
  if (index < 0) index = Append(texture, affine, matrix);
  // The box grows even when the entry already existed, since this face may cover plane coordinates
  // that earlier ones did not. The frame is the one UVHelper uses for a textured side, so box and
  // texture coordinates share one system.
  if (!affine) {
    const kestor::geometry::CTransformation3d frame =
        GetFaceTextureFrame(face->GetPlane(), GetFaceTextureCoords(face), front, true);
    // Taken only after Append, whose push_back may move the entries and would leave an earlier
    // reference dangling.
    CBoundingBox3d& box = m_entries[static_cast<std::size_t>(index)].box;
    for (int32_t i = 0; i < face->GetNumLoops(); ++i) {
      const CLoop* loop = face->GetLoop(i);
      if (loop == nullptr) continue;
      loop->ForEachVertexPosition([&](const CPoint3d& position) {
        const CPoint3d p = frame.TransformedPoint(position);
        box.Add(CPoint3d(p.x, p.y, 0.0));
        return true;
      });
    }
  }
  return index + 1;
}

int32_t TextureWriter::GetTextureIdForEntity(const CEntity* entity) const {
  const CTexture* texture = EntityTexture(entity);
  // FindEntry's -1 for a miss turns into id 0 by the same addition that makes an index an id.
  return texture != nullptr ? FindEntry(texture, CMatrix3x3(), true) + 1 : 0;
}

// Derives the mapping afresh from the face, so a material or placement changed since LoadFace may
// lead to another entry or to 0.
int32_t TextureWriter::GetTextureIdForFace(const CFace* face, bool front) const {
  CTexture* texture = nullptr;
  CMatrix3x3 matrix;
  bool affine = true;
  if (!GetFaceSideMapping(face, front, texture, matrix, affine)) return 0;
  return FindEntry(texture, matrix, affine) + 1;
}

// --- queries ------------------------------------------------------------------------------------------

CTexture* TextureWriter::GetTexture(int32_t id) const {
  return id >= 1 && id <= GetNumTextures() ? m_entries[static_cast<std::size_t>(id - 1)].texture : nullptr;
}

// Gives the bare name chosen by WriteAllTextures, without the folder; it is empty before that
// call, and WriteTexture does not set it.
kestor_ustring TextureWriter::GetTextureFilePath(int32_t id) const {
  return id >= 1 && id <= GetNumTextures() ? m_entries[static_cast<std::size_t>(id - 1)].fileName : kestor_ustring();
}

// False also for an unknown id, so check the id before reading false as projective.
bool TextureWriter::IsTextureAffine(int32_t id) const {
  return id >= 1 && id <= GetNumTextures() && m_entries[static_cast<std::size_t>(id - 1)].affine;
}

CBoundingBox3d TextureWriter::GetEntryBox(int32_t id) const {
  return id >= 1 && id <= GetNumTextures() ? m_entries[static_cast<std::size_t>(id - 1)].box : CBoundingBox3d();
}

bool TextureWriter::GetEntry(int32_t id, Entry& entry) const {
  if (id < 1 || id > GetNumTextures()) return false;
  entry = m_entries[static_cast<std::size_t>(id - 1)];
  return true;
}

// --- writing ------------------------------------------------------------------------------------------

EWriteToFileStatus TextureWriter::WriteEntry(int32_t id, const EntryWriter& writer) const {
  // An empty writer is refused here because calling an empty std::function throws.
  if (id < 1 || id > GetNumTextures() || !writer) return kWriteToFileFailed;
  const Entry& entry = m_entries[static_cast<std::size_t>(id - 1)];
  if (entry.texture == nullptr) return kWriteToFileFailed;
  if (entry.affine) return writer(*entry.texture, nullptr, nullptr);
  if (IsEmptyBox(entry.box)) return kWriteToFileFailed;
  CMatrix3x3 toRepeats;
  // The order matters: the entry's matrix first takes plane coordinates to texture space, then the
  // scale divides by the texture size. With a texture 24 wide, a texture-space x of 12 becomes 0.5
  // repeats.
  CMatrix3x3::ConcatenateNormalized(entry.matrix, TextureScaleMatrix(entry.texture->GetXSize(), entry.texture->GetYSize()),
                                    toRepeats);
  const TextureRegionBox region = RegionOf(entry.box);
  // Both pointers refer to locals, so a writer must not keep them after it returns.
  return writer(*entry.texture, &toRepeats, &region);
}

EWriteToFileStatus TextureWriter::WriteTexture(int32_t id, const kestor_ustring& path, bool overwrite, bool powerOfTwo) {
  // Nothing is deleted or made writable first: every picture goes through the library's one file
  // writer, which replaces an existing file (or a link planted at the name, never followed) once
  // the new one is complete, and changes no mode through a link.
  static_cast<void>(overwrite);
  if (path.IsEmpty()) return kWriteToFileFailed;
  return WriteEntry(id, [&](CTexture& texture, const CMatrix3x3* matrix, const TextureRegionBox* box) {
    return texture.WriteImageFile(path, matrix, box, powerOfTwo);
  });
}

EWriteToFileStatus TextureWriter::GetImageRep(int32_t id, kestor::imageutils::ImageRep& image) {
  return WriteEntry(id, [&](CTexture& texture, const CMatrix3x3* matrix, const TextureRegionBox* box) {
    return texture.GetEntryImage(image, matrix, box);
  });
}

bool TextureWriter::WriteAllTextures(const kestor_ustring& folder, bool shortNames, bool overwrite) {
  bool all = true;
  // Names given in this pass, by their upper-cased form: a folder that ignores case (where the
  // written files may travel) must not see two of them as one.
  std::unordered_set<std::u16string> taken;
  // Per upper-cased name, the numbers below this one were all refused; a refused name stays
  // refused (names are only taken and files only written), so many textures of one name do not
  // retry them.
  std::unordered_map<std::u16string, int32_t> refusedBelow;
  const auto key = [](kestor_ustring name) { return std::u16string(name.MakeUpper()); };
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    Entry& entry = m_entries[i];
    const auto id = static_cast<int32_t>(i + 1);
    kestor_ustring name;
    if (entry.texture != nullptr) name = entry.texture->GetFileName();
    // Only the last path component is kept, so a texture name that carries folders still lands
    // directly in the target folder.
    name = kestor::utils::GetPathFileName(kestor::utils::NormalizePath(NormalizeTextureFileName(name)), true);
    if (shortNames) name = ShortTextureFileName(name);
    kestor_ustring base, extension;
    SplitName(name, base, extension);
    // A name without a base, such as ".png", becomes "0.png".
    kestor_ustring candidate = base.IsEmpty() ? kestor_ustring(u"0.") + extension : name;
    int32_t number = 1;
    // Projective entries are numbered from the start, "brick.png" giving "brick1.png", which
    // leaves the plain name to the affine entry. Number 1 is then already tried, so a retry begins
    // at 2.
    if (!entry.affine) {
      candidate = NumberedTextureFileName(name, shortNames, 1);
      number = 2;
    }
    const auto accepted = [&](const kestor_ustring& c) {
      // A dangling link takes its name as a file does.
      return taken.count(key(c)) == 0 && (overwrite || !kestor::utils::IsNameTaken(kestor::utils::AppendPath(folder, c)));
    };
    if (!accepted(candidate)) {
      int32_t& below = refusedBelow[key(name)];
      // With three affine textures named "wood.png" and an empty folder, the first gets
      // "wood.png", the second "wood1.png" and sets the bound to 2, and the third starts at once
      // with "wood2.png".
      number = std::max(number, below);
      // The bound only guards against a folder that refuses every name.
      for (candidate = NumberedTextureFileName(name, shortNames, number); !accepted(candidate) && number < 1000000;)
        candidate = NumberedTextureFileName(name, shortNames, ++number);
      below = number + 1;
    }
    // The name is reserved and stored before writing, so it stays taken even if the write fails.
    taken.insert(key(candidate));
    entry.fileName = candidate;
    const kestor_ustring path = kestor::utils::AppendPath(folder, candidate);
    EWriteToFileStatus status = path.IsEmpty() ? kWriteToFileFailed : kWriteToFileDone;
    if (status == kWriteToFileDone) status = WriteEntry(id, [&](CTexture& texture, const CMatrix3x3* m, const TextureRegionBox* b) {
      return texture.WriteImageFile(path, m, b, false);
    });
    // A failure is only remembered; the remaining entries are still written.
    if (status != kWriteToFileDone) all = false;
  }
  return all;
}

// --- file names ---------------------------------------------------------------------------------------

kestor_ustring ShortTextureFileName(const kestor_ustring& fileName) {
  kestor_ustring base, extension;
  SplitName(fileName, base, extension);
  // "photograph.jpeg" becomes "photogra.jpg". The dot is added even when the extension is empty,
  // so "wood" becomes "wood.".
  if (extension.CompareNoCase(kestor_ustring(u"jpeg")) == 0) extension = u"jpg";
  if (extension.GetLength() > 4) extension = extension.Left(4);
  if (base.GetLength() > 8) base = base.Left(8);
  return base + u"." + extension;
}

kestor_ustring NumberedTextureFileName(const kestor_ustring& fileName, bool shortNames, int32_t number) {
  kestor_ustring base, extension;
  SplitName(fileName, base, extension);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", number);
  const kestor_ustring digits = kestor_ustring::FromUtf8(buffer);
  // For "photograph.png" and number 12, two digits leave six characters, giving "photog12.png".
  // The lower limit of 0 keeps the length from going negative when the digits alone exceed 8.
  if (shortNames) base = base.Left(std::max(0, 8 - digits.GetLength()));
  return base + digits + u"." + extension;
}
