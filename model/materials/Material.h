#pragma once
// CMaterial: a named colour of the model, optionally with a texture and a transparency. Drawing
// elements, faces, layers and image entities point to materials; a component's CMaterialManager
// holds the model's materials. Materials also travel inside XML documents.

#include "Color.h"
#include "Entity.h"
#include "MaterialBase.h"
#include "UString.h"
#include "XMLSerializableObject.h"
#include "XmlClassInfo.h"

#include <cstdint>

class CDib;
class CTexture;

enum MaterialType : int32_t {
  kMaterialPlain = 0,
  kMaterialTextured = 1,
  kMaterialColorized = 2,
};

class CMaterial : public CMaterialBase, public kestor::IXMLSerializableObject {
  PD_DECLARE_PERSISTENT_CLASS(CMaterial)
  KESTOR_DECLARE_XML_CLASS()

 public:
  CMaterial();
  // Every field, the use count included; the texture pointer is shared, not copied (undo's saved
  // state: the texture stays its material's).
  CMaterial(const CMaterial& other);
  // The visible properties and a copy of the texture; the old texture goes through the entity
  // erase, so that undo keeps it.
  CMaterial& operator=(const CMaterial& other);
  // Deletes the texture when it is this material's own and nothing holds it for undo.
  ~CMaterial() override;

  // --- entity ----------------------------------------------------------------------------------
  void Serialize(kestor::mfc::CArchive& archive) override;
  // Erases the texture first.
  bool Erase() override;
  CEntity* Clone() const override;
  // Exchanges the state with another material (undo and redo).
  void CopyFrom(CEntity& other) override;
  bool SupportsPersistentId() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;

  // --- uses ------------------------------------------------------------------------------------
  void AddUse(bool notify) override;
  void ReleaseUse(bool notify) override;
  int32_t GetUseCount() const override { return m_useCount; }
  // Sets the count (the manager's reset and the component's recount).
  void SetUseCount(int32_t count);

  // --- properties ------------------------------------------------------------------------------
  const kestor::utils::kestor_ustring& GetName() const noexcept { return m_name; }
  void SetName(const kestor::utils::kestor_ustring& name);
  // A rename that keeps the parent manager's name index right; false when the name is taken.
  static bool Rename(CMaterial* material, const kestor::utils::kestor_ustring& name);
  kestor::utils::CColor GetColor() const override { return m_color; }
  void SetColor(kestor::utils::CColor color);
  int32_t GetColorizeType() const noexcept { return m_colorizeType; }
  void SetColorizeType(int32_t type);
  double GetTransparency() const noexcept override { return m_transparency; }
  void SetTransparency(double transparency);
  bool GetUseTransparency() const noexcept override { return m_useTransparency; }
  void SetUseTransparency(bool use);
  CTexture* GetTexture() const noexcept { return m_texture; }
  // The old texture is erased; the new one becomes this material's. Null is allowed.
  void SetTexture(CTexture* texture);
  int32_t GetType() const noexcept { return m_type; }
  void SetType(int32_t type);
  bool IsEntityOwned() const noexcept { return m_entityOwned; }
  void SetEntityOwned(bool owned);
  const kestor::utils::kestor_ustring& GetSecondText() const noexcept { return m_secondText; }
  void SetSecondText(const kestor::utils::kestor_ustring& text);

  // --- queries ---------------------------------------------------------------------------------
  kestor::utils::CColor GetDisplayColor() const override;
  bool HasTexture() const override;
  bool IsPlainColor() const override;
  bool IsTransparent() const override;
  bool IsOpaqueTexture() const;
  bool IsFullyTransparent() const;
  bool HasOpaqueParts() const;
  bool HasPartialTransparency() const;
  bool GetColorizeDeltas(double& hue, double& saturation, double& lightness, bool& shift) const;
  bool IsOwnedInManager() const;
  bool IsOwnedOutsideManager() const;
  // The name for display (automatic colour names "*", "*1" ... keep their form). Hides the entity
  // display text, which is CEntity::GetDisplayName.
  kestor::utils::kestor_ustring GetDisplayName() const;
  bool IsEquivalent(const CMaterial& other) const;
  bool UsesImage(const CDib* image) const;
  void DropEmptyTextureImage();
  bool IsAutomaticColorName() const { return !m_name.empty() && m_name[0] == u'*'; }
  // A texture made from an image file with the given sizes, type 1; false leaves everything.
  bool LoadTextureFromFile(const kestor::utils::kestor_ustring& path, double xSize, double ySize);

  // --- XML -------------------------------------------------------------------------------------
  bool Write(kestor::IXMLOutput& output) override;
  bool Read(kestor::IXMLInput& input) override;
  bool ShouldWriteContent(const kestor::utils::kestor_ustring&) override { return true; }

 private:
  void RefreshColorization();
  void SetTextureColorization();
  void DisposeTexture();
  void Notify(int32_t code);

  kestor::utils::kestor_ustring m_name = u"<auto>";
  CTexture* m_texture = nullptr;
  kestor::utils::CColor m_color;
  bool m_useTransparency = false;
  double m_transparency = 0.5;
  bool m_entityOwned = false;
  kestor::utils::kestor_ustring m_secondText;
  int32_t m_type = kMaterialPlain;
  int32_t m_colorizeType = 0;
  int32_t m_useCount = 0;
};

// The default colour of a material whose colour reads as 0.
inline constexpr kestor::utils::CColor kDefaultMaterialColor = kestor::utils::CColor::FromRGBA(64, 64, 64, 255);
