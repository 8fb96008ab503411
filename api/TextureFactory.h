#pragma once
// The library's ways of building a texture, or a material around one, from an image file, from
// pixels or from a description, and the unique "%s#%d" names such materials get in a manager.

#include "Color.h"
#include "UString.h"

#include <cstdint>

class CDib;
class CMaterial;
class CMaterialManager;
class CTexture;

namespace plandrix::pdapi {

// What a material with an optional texture is made from, in its stored order.
struct TextureDescription {
  kestor::utils::kestor_ustring name;
  int32_t type = 0;
  int32_t colorizeType = 0;
  kestor::utils::CColor color;
  bool hasTexture = false;
  kestor::utils::kestor_ustring texturePath;
  double xSize = 1.0;
  double ySize = 1.0;
  // Carried along; nothing here reads them.
  bool furtherFlag = false;
  kestor::utils::kestor_ustring furtherText;
  double transparency = 0.5;
  bool useTransparency = false;
};

// A texture of the file, its picture loaded through the active model (shared with an equal one
// the model holds); null without an active model or a readable picture.
CTexture* TextureForModelFromFile(const kestor::utils::kestor_ustring& path, double xSize, double ySize);
// The same from a description; null when it has no texture or no path.
CTexture* TextureFromDescription(const TextureDescription& description);
// A texture over pixels without row padding (file name "", 1 x 1); null when they do not encode.
CTexture* TextureFromPixels(int32_t width, int32_t height, int32_t bitsPerPixel, const uint8_t* pixels);
// A textured material (type 1) around the texture, which it takes over; transparency 0 in use
// when the picture is not opaque; the picture's average colour for a texture made from a file.
CMaterial* MaterialFromTexture(CTexture* texture, const kestor::utils::kestor_ustring& name, bool fromFile,
                               bool inModel);
// A material of the picture (taken over) added to the manager under a unique name made from the
// path's file name. Sizes of 0 become width / height and 1. Null without picture.
CMaterial* MaterialFromImage(CMaterialManager& manager, CDib* picture, const kestor::utils::kestor_ustring& path,
                             double xSize, double ySize, bool inModel);
// Sets the material from the description; false when its texture could not be made.
bool ApplyTextureDescription(CMaterial& material, const TextureDescription& description);
// The name itself when no material of the manager has it; else its base ("Wood#7" and "Wood#"
// give "Wood", "Oak#x" stays) followed by "#1", "#2" ... the first one free.
kestor::utils::kestor_ustring UniqueTextureMaterialName(const CMaterialManager& manager,
                                                        const kestor::utils::kestor_ustring& name);

}  // namespace plandrix::pdapi
