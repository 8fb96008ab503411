#pragma once
// CPdFont: a font description that annotations share by reference count. Texts, the text style,
// the dimension style and dimensions each hold one reference; the release of the last one takes
// the font out of its manager and erases it. No font system is needed to keep or store one.

#include "Entity.h"
#include "UString.h"

#include <cstdint>

// The kind of GL text cache that draws text in a font; never stored.
enum FontCacheKind : int32_t {
  kFontCacheTiledImage = 0,
  kFontCacheOutline = 1,
  kFontCacheFilledOutline = 2,
};

// What a font is asked for by: the six stored values.
struct PdFontAttributes {
  kestor::utils::kestor_ustring faceName;
  bool bold = false;
  bool italic = false;
  int32_t pointSize = 0;
  bool useWorldSize = false;
  double worldSize = 10.0;
};

class CPdFont : public CEntity {
  PD_DECLARE_PERSISTENT_CLASS(CPdFont)

 public:
  static constexpr int32_t kMinPointSize = 1;
  static constexpr int32_t kMaxPointSize = 1000;

  CPdFont() = default;
  // Every field including the reference count; the cache kind starts at 0.
  CPdFont(const CPdFont& other);
  CPdFont& operator=(const CPdFont&) = delete;
  ~CPdFont() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  bool Erase() override;
  CEntity* Clone() const override;
  // Undo's exchange: the entity part, then every stored field and the reference count.
  void CopyFrom(CEntity& other) override;
  bool SupportsPersistentId() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override { return kClassPdFont; }

  // --- reference count ---------------------------------------------------------------------------
  virtual void AddRef();
  // The release that brings the count to 0 removes the font from its manager and erases it.
  virtual void Release();
  virtual int32_t GetRefCount() const { return m_refCount; }
  virtual void SetRefCount(int32_t count);

  // --- fields ----------------------------------------------------------------------------------------
  kestor::utils::kestor_ustring GetFaceName() const { return m_faceName; }
  bool IsBold() const noexcept { return m_bold; }
  bool IsItalic() const noexcept { return m_italic; }
  int32_t GetPointSize() const noexcept { return m_pointSize; }
  bool UsesWorldSize() const noexcept { return m_useWorldSize; }
  double GetWorldSize() const noexcept { return m_worldSize; }
  int32_t GetCacheKind() const noexcept { return m_cacheKind; }
  PdFontAttributes GetAttributes() const;

  // Each marks the font changed and stores only when the value differs.
  void SetFaceName(const kestor::utils::kestor_ustring& faceName);
  void SetBold(bool bold);
  void SetItalic(bool italic);
  void SetPointSize(int32_t pointSize);
  void SetUseWorldSize(bool useWorldSize);
  // Any value that is not equal differs, NaN included.
  void SetWorldSize(double worldSize);
  // Marks the font changed; when any of the six differs, marks it again and stores all six.
  void SetAttributes(const PdFontAttributes& attributes);
  // Not a change of the model: the cache kind is not stored.
  void SetCacheKind(int32_t kind) noexcept { m_cacheKind = kind; }

 private:
  kestor::utils::kestor_ustring m_faceName;
  bool m_bold = false;
  bool m_italic = false;
  int32_t m_pointSize = 0;
  bool m_useWorldSize = false;
  double m_worldSize = 10.0;
  int32_t m_refCount = 0;
  int32_t m_cacheKind = kFontCacheTiledImage;
};
