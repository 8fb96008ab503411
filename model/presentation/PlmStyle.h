#pragma once
// CPlmStyle: a model's style, an entity that wraps a style's content (kestor::Style) with a GUID,
// the path of the style file it came from and the number of scenes that use it. Its record holds
// the content from 6000 on; older files know no styles.

#include "Entity.h"
#include "Guid.h"
#include "Style.h"
#include "UString.h"

#include <cstdint>

inline constexpr const char* kStyleNotification = "Style Notification";

class CPlmStyle;

// The data of "Style Notification".
struct StyleNotification {
  int32_t code;
  CPlmStyle* style;
};

enum StyleNotificationCode : int32_t {
  kStyleAdded = 0,
  kStyleRemoved = 1,
  kStyleChanged = 2,
  kStyleSelected = 3,
  kStyleExchanged = 4,
  kStyleUseCountChanged = 6,
  kStyleManagerCleared = 7,
};

class CPlmStyle : public CEntity {
  PD_DECLARE_PERSISTENT_CLASS(CPlmStyle)

 public:
  using GUID = kestor::utils::GUID;
  using kestor_ustring = kestor::utils::kestor_ustring;

  // A new GUID; marked changed.
  CPlmStyle();
  // GUID, path, use count and a copy of the content.
  CPlmStyle(const CPlmStyle& other);
  CPlmStyle& operator=(const CPlmStyle&) = delete;
  ~CPlmStyle() override;

  // --- entity slots -------------------------------------------------------------------------------
  void Serialize(kestor::mfc::CArchive& archive) override;
  CEntity* Clone() const override;
  // Undo's exchange: the entity part, then GUID, path, use count and content; posts code 4.
  void CopyFrom(CEntity& other) override;
  // Only with the feature switch "CPlmStyleSupportsPid".
  bool SupportsPersistentId() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;

  // GUID, path, content and use count; nothing marked or posted.
  void CopyValues(const CPlmStyle& other);

  // --- values -------------------------------------------------------------------------------------
  const GUID& GetGuid() const noexcept { return m_guid; }
  const kestor_ustring& GetPath() const noexcept { return m_path; }
  const kestor_ustring& GetName() const noexcept { return m_content.GetName(); }
  const kestor_ustring& GetDescription() const noexcept { return m_content.GetDescription(); }
  int32_t GetUseCount() const noexcept { return m_useCount; }
  bool IsFastModeling() const { return m_content.IsFastModeling(); }
  kestor::Style& GetContent() noexcept { return m_content; }
  const kestor::Style& GetContent() const noexcept { return m_content; }

  // The name with a leading "*" shown as the modified-style marker.
  kestor_ustring GetDisplayName() const;
  bool IsModifiedName() const;
  // The name without "[" and "]", with ".style" appended unless it ends so (ignoring case).
  kestor_ustring GetFileName() const;

  // Each marks changed and posts code 2 when the text differs exactly.
  void SetName(const kestor_ustring& name);
  void SetDescription(const kestor_ustring& description);
  // Paths name files: on this platform a change of case names another file, so the comparison is
  // exact. Marks changed; posts nothing.
  void SetPath(const kestor_ustring& path);
  void SetGuid(const GUID& guid);
  void NewGuid();

  // Name, description and properties of the other; not marked changed; posts code 2.
  void CopyContentFrom(const CPlmStyle& other);
  // Use count 0, content cleared, path emptied, a new GUID.
  void Reset();
  void AddUse(bool post);
  // Not below 0.
  void ReleaseUse(bool post);
  // Use count 0 (marked changed when it was not).
  void ResetUses();
  // Posts "Style Notification" with the code when the style belongs to a style manager.
  void Notify(int32_t code);

  // Names equal ignoring case and trailing digits (unless both begin with "*"), then equal
  // contents.
  bool IsEqual(const CPlmStyle& other) const;

  // The process-wide marker that stands for a leading "*".
  static const kestor_ustring& GetModifiedMarker();
  // How a name is shown: a leading "*" as the marker.
  static kestor_ustring DisplayNameOf(const kestor_ustring& name);
  // The name without its trailing digits.
  static kestor_ustring StripTrailingDigits(const kestor_ustring& name);

 private:
  void ReadContent(kestor::mfc::CArchive& archive);
  void WriteContent(kestor::mfc::CArchive& archive) const;

  GUID m_guid{};
  kestor_ustring m_path;
  kestor::Style m_content;
  int32_t m_useCount = 0;
};
