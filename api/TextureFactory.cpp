/*
 * Turns pictures into textures and textures into materials. A picture comes from a file loaded
 * through the active model, from raw pixels, or ready-made from the caller; it is put into a
 * CTexture, and MaterialFromTexture wraps that in a CMaterial. MaterialFromImage runs the longest
 * path: it works out size, file name and a free name, then adds the material to the manager. The
 * functions that build something return null when their input is missing or cannot be loaded, so
 * callers must test the result.
 */
#include "TextureFactory.h"

#include "Dib.h"
#include "ImageFiles.h"
#include "Material.h"
#include "MaterialManager.h"
#include "Path.h"
#include "PlandrixModel.h"
#include "Texture.h"

#include <memory>

using kestor::utils::kestor_ustring;

namespace plandrix::pdapi {

namespace texture_factory_detail {

bool NamesAMaterial(const CMaterialManager& manager, const kestor_ustring& name) {
  // A name and its display form differ only in a leading "*", which shows as itself.
  return manager.FindMaterialByName(name) != nullptr;
}

}  // namespace texture_factory_detail

// Goes through a description so that files are loaded in one place. Only the texture flag, the
// path and the two sizes affect the result; TextureFromDescription does not read the other fields.
CTexture* TextureForModelFromFile(const kestor_ustring& path, double xSize, double ySize) {
  TextureDescription description;
  description.type = kMaterialTextured;
  description.color = kDefaultMaterialColor;
  description.hasTexture = true;
  description.texturePath = path;
  description.xSize = xSize;
  description.ySize = ySize;
  description.furtherFlag = true;
  return TextureFromDescription(description);
}

CTexture* TextureFromDescription(const TextureDescription& description) {
  if (!description.hasTexture || description.texturePath.empty()) return nullptr;
  // The model does the loading, so without an active one there is no texture, even for a good
  // path.
  CPlandrixModel* model = GetActivePlandrixModel();
  if (model == nullptr) return nullptr;
  CDib* picture = model->LoadImageFile(description.texturePath, true);
  if (picture == nullptr) return nullptr;
  return new CTexture(description.texturePath, picture, description.xSize, description.ySize);
}

CTexture* TextureFromPixels(int32_t width, int32_t height, int32_t bitsPerPixel, const uint8_t* pixels) {
  auto picture = std::make_unique<CDib>();
  // The picture must both accept the pixels and hold data afterwards. On failure the unique_ptr
  // frees it, and only success hands it to the texture.
  if (!picture->SetPixels(width, height, bitsPerPixel, pixels, 1.0) || !picture->HasData()) return nullptr;
  return new CTexture(kestor_ustring(), picture.release(), 1.0, 1.0);
}

CMaterial* MaterialFromTexture(CTexture* texture, const kestor_ustring& name, bool fromFile, bool inModel) {
  if (texture == nullptr) return nullptr;
  auto material = std::make_unique<CMaterial>();
  CDib* picture = texture->GetDib();
  material->SetTexture(texture);
  material->SetType(kMaterialTextured);
  // A picture that is not fully opaque turns transparency on, with the material's own amount set
  // to 0.0.
  if (picture != nullptr && !picture->IsOpaque()) {
    material->SetUseTransparency(true);
    material->SetTransparency(0.0);
  }
  material->SetName(name);
  // Without the flag the material keeps the colour it was constructed with, as happens for
  // materials made by MaterialFromImage.
  if (fromFile && picture != nullptr) material->SetColor(picture->GetAverageColor());
  if (inModel) material->SetEntityOwned(true);
  return material.release();
}

CMaterial* MaterialFromImage(CMaterialManager& manager, CDib* picture, const kestor_ustring& path, double xSize,
                             double ySize, bool inModel) {
  if (picture == nullptr) return nullptr;
  // One zero size is enough to replace both: the height becomes 1 and the width the aspect ratio,
  // so a picture of 800 by 400 gives 2.0 by 1.0. A height of 0 gives 1.0 by 1.0 and avoids the
  // division.
  if (xSize == 0.0 || ySize == 0.0) {
    const int32_t height = picture->GetHeight();
    xSize = height > 0 ? static_cast<double>(picture->GetWidth()) / height : 1.0;
    ySize = 1.0;
  }
  kestor_ustring fileName = path;
  // An extension already in the path is kept, even if the picture's type suggests another.
  if (kestor::utils::GetFileExtension(path).empty()) {
    const kestor_ustring extension = kestor::imageutils::ImageTypeToExtension(picture->GetImageType());
    if (!extension.empty()) fileName += kestor_ustring(u".") + extension;
  }
  auto* texture = new CTexture(fileName, picture, xSize, ySize);
  // The name is settled before the material is added, so the search cannot collide with the
  // material itself.
  const kestor_ustring name = UniqueTextureMaterialName(manager, kestor::utils::GetPathFileName(path, false));
  CMaterial* material = MaterialFromTexture(texture, name, false, inModel);
  manager.AddMaterial(material);
  return material;
}

bool ApplyTextureDescription(CMaterial& material, const TextureDescription& description) {
  material.SetName(description.name);
  material.SetColor(description.color);
  material.SetType(description.type);
  material.SetColorizeType(description.colorizeType);
  material.SetUseTransparency(description.useTransparency);
  material.SetTransparency(description.transparency);
  // With no active model the texture is skipped and the call still succeeds; the material keeps
  // any texture it had.
  if (description.hasTexture && GetActivePlandrixModel() != nullptr) {
    CTexture* texture = TextureFromDescription(description);
    // The name, colour, type and transparency set above stay changed when this returns false.
    if (texture == nullptr) return false;
    material.SetTexture(texture);
  }
  const CTexture* texture = material.GetTexture();
  if (texture != nullptr && texture->GetDib() != nullptr && texture->GetDib()->HasData()) {
    // Has to come after the description's colour, which it replaces: a material whose texture has
    // data shows the average colour of its picture.
    material.SetColor(texture->GetAverageColor());
  }
  return true;
}

// Returns a free name unchanged. Otherwise it counts from 1 until a name is free: a taken "Oak"
// gives "Oak#1", or "Oak#2" if that exists too.
kestor_ustring UniqueTextureMaterialName(const CMaterialManager& manager, const kestor_ustring& name) {
  using texture_factory_detail::NamesAMaterial;
  if (!NamesAMaterial(manager, name)) return name;
  kestor_ustring base = name;
  const std::size_t hash = name.rfind(u'#');
  if (hash != kestor_ustring::npos) {
    const std::size_t next = hash + 1;
    // An old counter is dropped so that suffixes do not pile up: "Oak#3" and "Oak#" both restart
    // from "Oak". Only the first character after the last hash is tested, so "Oak#red" stays whole
    // and becomes "Oak#red#1".
    if (next == name.size() || (name[next] >= u'0' && name[next] <= u'9')) base = name.Left(static_cast<int32_t>(hash));
  }
  kestor_ustring candidate;
  for (int32_t n = 1;; ++n) {
    candidate.FormatMessage(u"%s#%d", base.c_str(), n);
    if (!NamesAMaterial(manager, candidate)) return candidate;
  }
}

}  // namespace plandrix::pdapi
