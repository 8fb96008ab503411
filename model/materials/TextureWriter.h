#pragma once
// TextureWriter: the textures an exporter writes, each once, numbered from 1 in registration
// order. A texture placed affinely is one entry shared by every use; a projective placement
// gets an entry of its own per texture and matrix, whose picture is the texture as projected
// onto the region of the face plane that its faces cover.

#include "BoundingBox3d.h"
#include "Matrix3x3.h"
#include "Texture.h"
#include "UString.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

class CEntity;
class CFace;

namespace kestor::imageutils {
class ImageRep;
}

class TextureWriter {
 public:
  struct Entry {
    CTexture* texture = nullptr;  // not owned
    bool affine = true;
    // Projective entries: plane coordinates to texture space; the identity for affine ones.
    kestor::geometry::CMatrix3x3 matrix;
    // Projective entries: the plane coordinates of the registered faces (z 0).
    kestor::geometry::CBoundingBox3d box;
    kestor::utils::kestor_ustring fileName;
  };
  // Writes one entry's picture: the texture, then for projective entries the plane-to-repeat
  // matrix and the box (both null for affine entries).
  using EntryWriter =
      std::function<EWriteToFileStatus(CTexture& texture, const kestor::geometry::CMatrix3x3* matrix, const TextureRegionBox* box)>;

  // The texture of instances, groups and layers (their material's), and of image entities (their
  // picture's); the id of its shared entry, made when missing. 0 for anything without a texture.
  int32_t LoadEntity(const CEntity* entity);
  // The id of the entry for the side's textured material and placement, made when missing; a
  // projective entry's box grows by the face. 0 when the side has no textured material.
  int32_t LoadFace(const CFace* face, bool front);
  // Lookups only: 0 when nothing is registered.
  int32_t GetTextureIdForEntity(const CEntity* entity) const;
  int32_t GetTextureIdForFace(const CFace* face, bool front) const;

  // By 1-based id; null, empty, false and an empty box out of range.
  CTexture* GetTexture(int32_t id) const;
  kestor::utils::kestor_ustring GetTextureFilePath(int32_t id) const;
  bool IsTextureAffine(int32_t id) const;
  kestor::geometry::CBoundingBox3d GetEntryBox(int32_t id) const;
  // A copy of the entry; false out of range.
  bool GetEntry(int32_t id, Entry& entry) const;
  int32_t GetNumTextures() const noexcept { return static_cast<int32_t>(m_entries.size()); }
  // The side's textured material's texture and its mapping (plane coordinates to texture space);
  // false without one.
  static bool GetFaceSideMapping(const CFace* face, bool front, CTexture*& texture, kestor::geometry::CMatrix3x3& matrix,
                                 bool& affine);

  EWriteToFileStatus WriteEntry(int32_t id, const EntryWriter& writer) const;
  // A file at the path is replaced once the new one is complete (overwrite or not); a link at
  // the path is replaced, never written through.
  EWriteToFileStatus WriteTexture(int32_t id, const kestor::utils::kestor_ustring& path, bool overwrite, bool powerOfTwo);
  EWriteToFileStatus GetImageRep(int32_t id, kestor::imageutils::ImageRep& image);
  // Names every entry uniquely in the folder and writes it there; true when every entry was written.
  bool WriteAllTextures(const kestor::utils::kestor_ustring& folder, bool shortNames, bool overwrite);

 private:
  // The index of the first matching entry, or -1.
  int32_t FindEntry(const CTexture* texture, const kestor::geometry::CMatrix3x3& matrix, bool affine) const;
  int32_t Append(CTexture* texture, bool affine, const kestor::geometry::CMatrix3x3& matrix);
  // Projective entries of a texture are bucketed by their translation column, in cells wider
  // than the matching tolerance: a match lies in the same or a neighbouring cell.
  struct CellKey {
    const CTexture* texture;
    int64_t x, y;
    bool operator==(const CellKey&) const = default;
  };
  struct CellKeyHash {
    std::size_t operator()(const CellKey& k) const noexcept;
  };
  static bool MatrixCell(const kestor::geometry::CMatrix3x3& matrix, int64_t& x, int64_t& y);

  std::vector<Entry> m_entries;
  std::unordered_map<const CTexture*, int32_t> m_affine;  // texture -> its affine entry
  std::unordered_map<CellKey, std::vector<int32_t>, CellKeyHash> m_projective;
};

// 8.3 form: base cut to 8 characters, extension to 4, "jpeg" becoming "jpg".
kestor::utils::kestor_ustring ShortTextureFileName(const kestor::utils::kestor_ustring& fileName);
// base + N + "." + extension; with short names the base makes room for the digits within 8.
kestor::utils::kestor_ustring NumberedTextureFileName(const kestor::utils::kestor_ustring& fileName, bool shortNames,
                                                      int32_t number);

// What the writer needs of image entities, which a later layer builds: the texture of an image's
// picture material. Process-wide; null while no such layer is present, and images then give 0.
using ImageTextureLookup = CTexture* (*)(const CEntity& image);
ImageTextureLookup GetImageTextureLookup() noexcept;
void SetImageTextureLookup(ImageTextureLookup lookup) noexcept;
