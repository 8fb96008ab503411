// Materials: name, colour, opacity, type, colorization and the texture a material owns.
#include "ApiFrame.h"
#include "InterfaceStrings.h"
#include "Material.h"
#include "OperationScope.h"
#include "Texture.h"
#include "ValueConversion.h"
#include "plandrix/PDMaterial.h"

#include <cmath>

namespace plandrix::pdapi::materials_detail {

// The create number also serves PDMaterialSetTexture, while the setters of single properties share
// kMaterialPropertyOperation.
constexpr int32_t kMaterialCreateOperation = 92;
constexpr int32_t kMaterialReleaseOperation = 15;
constexpr int32_t kMaterialPropertyOperation = 45;

// The check comes before the cast, and the cast itself is not tested at run time. Call it inside
// Run, since a bad handle fails from here.
CMaterial& CheckedMaterial(PDMaterialRef material) {
  CheckSubject(material);
  return *static_cast<CMaterial*>(EntityOf(material));
}

// Both name getters end here and differ only in stripBrackets. The text is finished in a local
// before it is moved into the caller's string.
void WriteDisplayName(const CMaterial& m, PDStringRef* name, bool stripBrackets) {
  CheckInterfaceOutput(name);
  kestor::utils::kestor_ustring text = m.GetDisplayName();
  // Only a pair around the whole text is removed, and only one: "[Brick]" gives "Brick", "[[A]]"
  // gives "[A]", "[Brick" stays and "[]" becomes empty. The size is tested first because an empty
  // text has no front or back character.
  if (stripBrackets && text.size() >= 2 && text.front() == u'[' && text.back() == u']') {
    text = text.substr(1, text.size() - 2);
  }
  *ObjectOf<kestor::utils::kestor_ustring>(*name) = std::move(text);
}

}  // namespace plandrix::pdapi::materials_detail

#define PD_MATERIALS_USE_FRAME     \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::materials_detail

extern "C" {

PDResult PDMaterialCreate(PDMaterialRef* material) {
  PD_MATERIALS_USE_FRAME;
  return Run([&] {
    CheckCreate(material);
    // The scope opens after the check and before the material is made, so a refused call starts no
    // operation and the creation lies inside one.
    OperationScope scope(kMaterialCreateOperation);
    *material = EntityRef<PDMaterialRef>(new CMaterial);
  });
}

PDResult PDMaterialRelease(PDMaterialRef* material) {
  PD_MATERIALS_USE_FRAME;
  return Run([&] {
    CheckRelease(material);
    CMaterial* own = static_cast<CMaterial*>(EntityOf(*material));
    // A model's list, a layer or an image would keep pointing at an erased material.
    if (own->GetParent() != nullptr || own->IsEntityOwned()) Fail(PD_ERROR_INVALID_INPUT);
    {
      // The inner block closes the operation before the handle is cleared below.
      OperationScope scope = OperationScope::ForEntity(kMaterialReleaseOperation, own);
      // The material goes through Erase and not through delete as the plain objects of the other
      // files do, so its removal is part of the operation.
      own->Erase();
    }
    // Reached only when the erase went through; after a refusal the caller still holds a usable
    // handle.
    material->ptr = nullptr;
  });
}

PDResult PDMaterialSetName(PDMaterialRef material, const char* name) {
  PD_MATERIALS_USE_FRAME;
  return Run([&] {
    // The name is checked before the material here, so with both wrong the name's error is the one
    // reported.
    CheckInput(name);
    CMaterial& m = CheckedMaterial(material);
    // The conversion is done before the scope opens, so a failure in it starts no operation.
    const kestor::utils::kestor_ustring text = TextFromUtf8(name);
    OperationScope scope = OperationScope::ForEntity(kMaterialPropertyOperation, &m);
    if (!CMaterial::Rename(&m, text)) Fail(PD_ERROR_INVALID_ARGUMENT);
  });
}

PDResult PDMaterialGetName(PDMaterialRef material, PDStringRef* name) {
  PD_MATERIALS_USE_FRAME;
  return Run([&] { WriteDisplayName(CheckedMaterial(material), name, false); });
}

PDResult PDMaterialGetNameLegacyBehavior(PDMaterialRef material, PDStringRef* name) {
  PD_MATERIALS_USE_FRAME;
  return Run([&] { WriteDisplayName(CheckedMaterial(material), name, true); });
}

PDResult PDMaterialSetColor(PDMaterialRef material, const PDColor* color) {
  PD_MATERIALS_USE_FRAME;
  return Run([&] {
    CMaterial& m = CheckedMaterial(material);
    CheckInput(color);
    OperationScope scope = OperationScope::ForEntity(kMaterialPropertyOperation, &m);
    m.SetColor(ToCore(*color));
    // The byte is scaled to 0 to 1: 255 gives exactly 1.0 and turns transparency off, while 128
    // gives about 0.502 and stores a transparency of about 0.498.
    const double alpha = static_cast<double>(color->alpha) / 255.0;
    m.SetUseTransparency(alpha < 1.0);
    // At full alpha the stored transparency is not written, only switched off by the flag above.
    if (alpha < 1.0) m.SetTransparency(1.0 - alpha);
    // A textured material becomes a colorized one with colorize type 1; the other types stay as
    // they are.
    if (m.GetType() == kMaterialTextured) {
      m.SetType(kMaterialColorized);
      m.SetColorizeType(1);
    }
  });
}

PDResult PDMaterialGetColor(PDMaterialRef material, PDColor* color) {
  PD_MATERIALS_USE_FRAME;
  return Run([&] {
    const CMaterial& m = CheckedMaterial(material);
    CheckOutput(color);
    // A packed value of 0 is taken to mean that there is no colour, and *color is left unwritten.
    if (m.GetColor().GetPacked() == 0) Fail(PD_ERROR_NO_DATA);
    PDColor out = FromCore(m.GetColor());
    if (m.GetUseTransparency()) {
      // Adding 0.5 before the floor rounds to the nearest byte: a transparency of 0.5 gives 127.5,
      // then 128. It also lets an alpha set by PDMaterialSetColor come back the same despite small
      // floating-point errors.
      out.alpha = static_cast<uint8_t>(std::floor((1.0 - m.GetTransparency()) * 255.0 + 0.5));
    }
    *color = out;
  });
}

PDResult PDMaterialSetTexture(PDMaterialRef material, PDTextureRef texture) {
  PD_MATERIALS_USE_FRAME;
  return Run([&] {
    CMaterial& m = CheckedMaterial(material);
    CheckSubject(texture);
    auto* own = static_cast<CTexture*>(EntityOf(texture));
    // A texture is its material's alone: handing it on would leave two owners.
    if (own->GetParent() != nullptr) Fail(PD_ERROR_INVALID_ARGUMENT);
    // This and the parent test come before any change, so a refused texture leaves the material as
    // it was.
    if (own->GetDib() == nullptr) Fail(PD_ERROR_GENERIC);
    OperationScope scope(kMaterialCreateOperation);
    // The material's own colour follows the texture's average, so PDMaterialGetColor answers for a
    // textured material too. The colour it had before is replaced.
    m.SetColor(own->GetAverageColor());
    m.SetTexture(own);
    // The type changes last, when the texture it speaks of is already in place.
    m.SetType(kMaterialTextured);
  });
}

PDResult PDMaterialGetTexture(PDMaterialRef material, PDTextureRef* texture) {
  PD_MATERIALS_USE_FRAME;
  return Run([&] {
    const CMaterial& m = CheckedMaterial(material);
    CheckOutput(texture);
    if (m.GetTexture() == nullptr) Fail(PD_ERROR_NO_DATA);
    *texture = EntityRef<PDTextureRef>(m.GetTexture());
  });
}

// Gives the opacity in effect: with the flag off the answer is 1.0, whatever transparency is
// stored.
PDResult PDMaterialGetOpacity(PDMaterialRef material, double* alpha) {
  PD_MATERIALS_USE_FRAME;
  return Run([&] {
    const CMaterial& m = CheckedMaterial(material);
    CheckOutput(alpha);
    *alpha = m.GetUseTransparency() ? 1.0 - m.GetTransparency() : 1.0;
  });
}

PDResult PDMaterialSetOpacity(PDMaterialRef material, double alpha) {
  PD_MATERIALS_USE_FRAME;
  return Run([&] {
    CMaterial& m = CheckedMaterial(material);
    // The negated form refuses NaN as well as values outside 0 to 1.
    if (!(alpha >= 0.0 && alpha <= 1.0)) Fail(PD_ERROR_OUT_OF_RANGE);
    OperationScope scope = OperationScope::ForEntity(kMaterialPropertyOperation, &m);
    // Unlike PDMaterialSetColor, this also writes the stored value at full opacity: 1.0 stores 0
    // and clears the flag, 0.25 stores 0.75 and sets it.
    m.SetTransparency(1.0 - alpha);
    m.SetUseTransparency(alpha < 1.0);
  });
}

PDResult PDMaterialGetUseOpacity(PDMaterialRef material, bool* use) {
  PD_MATERIALS_USE_FRAME;
  return Run([&] {
    const CMaterial& m = CheckedMaterial(material);
    CheckOutput(use);
    *use = m.GetUseTransparency();
  });
}

PDResult PDMaterialSetUseOpacity(PDMaterialRef material, bool use) {
  PD_MATERIALS_USE_FRAME;
  return Run([&] {
    CMaterial& m = CheckedMaterial(material);
    OperationScope scope = OperationScope::ForEntity(kMaterialPropertyOperation, &m);
    // Only the flag changes here, so switching it on brings back whatever transparency was stored
    // last.
    m.SetUseTransparency(use);
  });
}

PDResult PDMaterialGetType(PDMaterialRef material, int32_t* type) {
  PD_MATERIALS_USE_FRAME;
  return Run([&] {
    const CMaterial& m = CheckedMaterial(material);
    CheckOutput(type);
    const int32_t stored = m.GetType();
    // A stored type outside the known range writes nothing and the call still succeeds, so *type
    // keeps the value the caller gave it.
    if (stored >= kMaterialPlain && stored <= kMaterialColorized) *type = stored;
  });
}

PDResult PDMaterialSetType(PDMaterialRef material, int32_t type) {
  PD_MATERIALS_USE_FRAME;
  return Run([&] {
    CMaterial& m = CheckedMaterial(material);
    OperationScope scope = OperationScope::ForEntity(kMaterialPropertyOperation, &m);
    // A type out of range is passed over without an error, whereas PDMaterialSetColorizeType
    // refuses one.
    if (type >= kMaterialPlain && type <= kMaterialColorized) m.SetType(type);
  });
}

PDResult PDMaterialGetColorizeType(PDMaterialRef material, int32_t* type) {
  PD_MATERIALS_USE_FRAME;
  return Run([&] {
    const CMaterial& m = CheckedMaterial(material);
    CheckOutput(type);
    const int32_t stored = m.GetColorizeType();
    if (stored == 0 || stored == 1) *type = stored;
  });
}

PDResult PDMaterialSetColorizeType(PDMaterialRef material, int32_t type) {
  PD_MATERIALS_USE_FRAME;
  return Run([&] {
    CMaterial& m = CheckedMaterial(material);
    if (type != 0 && type != 1) Fail(PD_ERROR_INVALID_ARGUMENT);
    OperationScope scope = OperationScope::ForEntity(kMaterialPropertyOperation, &m);
    m.SetColorizeType(type);
  });
}

PDResult PDMaterialGetColorizeDeltas(PDMaterialRef material, double* hue, double* saturation, double* lightness) {
  PD_MATERIALS_USE_FRAME;
  return Run([&] {
    const CMaterial& m = CheckedMaterial(material);
    CheckOutput(hue);
    CheckOutput(saturation);
    CheckOutput(lightness);
    double h = 0.0, s = 0.0, l = 0.0;
    bool shift = false;
    // Without deltas the call succeeds and leaves the three outputs as they were, which is why the
    // values go through locals. `shift` is needed for the call but is not passed on.
    if (!m.GetColorizeDeltas(h, s, l, shift)) return;
    *hue = h;
    *saturation = s;
    *lightness = l;
  });
}

PDResult PDMaterialIsDrawnTransparent(PDMaterialRef material, bool* transparent) {
  PD_MATERIALS_USE_FRAME;
  return Run([&] {
    const CMaterial& m = CheckedMaterial(material);
    CheckOutput(transparent);
    *transparent = m.IsTransparent();
  });
}

PDResult PDMaterialGetOwnerType(PDMaterialRef material, int32_t* owner_type) {
  PD_MATERIALS_USE_FRAME;
  return Run([&] {
    const CMaterial& m = CheckedMaterial(material);
    CheckOutput(owner_type);
    // The first match decides, so the order counts: a material owned outside the manager reports 3
    // even if it also has a parent. The parent is asked about only when neither kind of owner
    // applies.
    if (m.IsOwnedOutsideManager()) {
      *owner_type = 3;
    } else if (m.IsOwnedInManager()) {
      *owner_type = 2;
    } else {
      *owner_type = m.GetParent() != nullptr ? 1 : 0;
    }
  });
}

}  // extern "C"

#undef PD_MATERIALS_USE_FRAME
