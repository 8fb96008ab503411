#pragma once
// CLineStyleManager: the model's line styles in order, with the twelve built-in ones that every
// new or reset model starts with.

#include "CustomLineStyle.h"
#include "Entity.h"
#include "EntityInterfaces.h"
#include "LineStipple.h"
#include "UString.h"

#include <array>
#include <cstdint>
#include <vector>

class CLineStyleManager : public CEntity, public IEntityContainer {
  PD_DECLARE_PERSISTENT_CLASS(CLineStyleManager)

 public:
  static constexpr std::size_t kBuiltinDashCount = 11;

  CLineStyleManager();
  // The entity part alone; no styles.
  CLineStyleManager(const CLineStyleManager& other);
  CLineStyleManager& operator=(const CLineStyleManager&) = delete;
  // Frees the vector, not the styles.
  ~CLineStyleManager() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  bool Erase() override;
  CEntity* Clone() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;

  // --- IEntityContainer -----------------------------------------------------------------------
  int32_t GetCount() const override { return static_cast<int32_t>(m_styles.size()); }
  bool IsEmpty() const override { return m_styles.empty(); }
  bool Contains(const CEntity* entity) const override;
  // Anything but a line style is ignored; the manager becomes its parent.
  void Add(CEntity* entity) override;
  // Not erased; the parent is cleared.
  bool Remove(CEntity* entity) override;
  // Erases every style.
  void RemoveAll() override;
  CEntity* GetAt(uint32_t index) const override;
  IEntityIterator* NewIterator() override;

  CCustomLineStyle* GetStyle(uint32_t index) const { return index < m_styles.size() ? m_styles[index] : nullptr; }
  // Exact names (case-sensitive).
  CCustomLineStyle* GetLineStyleByName(const kestor::utils::kestor_ustring& name) const;
  bool HasLineStyle(const kestor::utils::kestor_ustring& name) const { return GetLineStyleByName(name) != nullptr; }
  CCustomLineStyle* FindLineStyleByBits(const CStippleBits& bits) const;
  // 0 for none or a name in use; 1 when appended (the parent is not set).
  int32_t AddLineStyle(CCustomLineStyle* style);
  kestor::utils::kestor_ustring MakeUniqueName(const kestor::utils::kestor_ustring& name) const;
  // Out of the vector, not erased, parent kept.
  bool RemoveLineStyleByName(const kestor::utils::kestor_ustring& name);
  void CreateDefaultLineStyles();
  void AdoptLineStyles();
  // Every style through the model's persistent-id manager (AssignPid).
  template <class PidManager>
  void AssignPersistentIds(PidManager& pids) {
    for (CCustomLineStyle* style : m_styles) pids.AssignPid(style);
  }

  const kestor::utils::kestor_ustring& GetSolidName() const noexcept { return m_solidName; }

 private:
  void FillBuiltinTables();

  kestor::utils::kestor_ustring m_solidName;
  std::array<kestor::utils::kestor_ustring, kBuiltinDashCount> m_builtinNames;
  std::array<CLineStipple, kBuiltinDashCount> m_builtinStipples;
  std::vector<CCustomLineStyle*> m_styles;
};

// The active model's manager; null without an active model.
CLineStyleManager* GetActiveLineStyleManager() noexcept;
