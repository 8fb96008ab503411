#pragma once
// CFontManager: the container of a model's fonts. Whoever needs a font asks it for one equal to
// a description and adds its own reference; the manager's check recounts the references held in
// the whole model in one pass and can repair the counts.

#include "Entity.h"
#include "EntityInterfaces.h"
#include "PdFont.h"

#include <cstdint>
#include <map>
#include <unordered_set>
#include <vector>

class CDimensionStyle;
class CFontManager;
class CTextStyle;

// An annotation that may draw with a font of its own (texts and dimensions).
class IFontHolder {
 public:
  virtual ~IFontHolder() = default;
  // Null when the holder draws with its style's font, of which it holds no reference.
  virtual CPdFont* GetOwnFont() const = 0;
};

// What the fonts need of the model document, which implements it: its font manager, the fonts
// of its two styles and the entities of its components.
class IFontModel {
 public:
  virtual ~IFontModel() = default;
  virtual CFontManager* GetFontManager() = 0;
  // The model's one text style; null while it has none.
  virtual CTextStyle* GetTextStyle() = 0;
  // Through the text style's getters, which create the default fonts when missing; null
  // without a text style.
  virtual CPdFont* GetTextStyleFont() = 0;
  virtual CPdFont* GetTextStyleSecondFont() = 0;
  // Null without a dimension style or when it has no font.
  virtual CPdFont* GetDimensionStyleFont() = 0;
  // The model's one dimension style; null while it has none.
  virtual CDimensionStyle* GetDimensionStyle() { return nullptr; }
  // The root component (index 0), then every definition of its definition list in list order.
  virtual int32_t GetComponentCount() = 0;
  virtual IEntityContainer* GetComponentAt(int32_t index) = 0;
};

// Walks the manager's fonts in order. Valid while the manager lives.
class CFontIterator final : public IEntityIterator {
 public:
  explicit CFontIterator(const std::vector<CPdFont*>& fonts) noexcept : m_fonts(fonts) {}
  void Reset() override { m_position = 0; }
  bool Next(CEntity*& entity) override;

 private:
  const std::vector<CPdFont*>& m_fonts;
  uint32_t m_position = 0;
};

class CFontManager : public CEntity, public IEntityContainer {
  PD_DECLARE_PERSISTENT_CLASS(CFontManager)

 public:
  // Font to the number of holders found; a first entry starts at 1.
  using FontCounts = std::map<CPdFont*, uint32_t>;

  // The level of the validity check; the level of the archive store for targets before 6000,
  // which leaves out the text style's second font and the dimensions' own fonts.
  static constexpr int32_t kCountLevelCheck = 6;
  static constexpr int32_t kCountLevelBefore6000 = 5;

  CFontManager() = default;
  CFontManager(const CFontManager&) = delete;
  CFontManager& operator=(const CFontManager&) = delete;
  // The fonts are not touched: the model erases the manager (and with it the fonts) first.
  ~CFontManager() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  // Erases every font, then the manager itself.
  bool Erase() override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override { return kClassFontManager; }

  // --- IEntityContainer (entities that are not fonts count as none) ---------------------------
  int32_t GetCount() const override { return static_cast<int32_t>(m_fonts.size()); }
  bool IsEmpty() const override { return m_fonts.empty(); }
  bool Contains(const CEntity* entity) const override;
  // Becomes the font's parent, then appends it unless it is already there.
  void Add(CEntity* entity) override;
  // Keeps the order of the rest; the font loses its parent.
  bool Remove(CEntity* entity) override;
  // Erases every font, then empties the list.
  void RemoveAll() override;
  CEntity* GetAt(uint32_t index) const override;
  IEntityIterator* NewIterator() override { return new CFontIterator(m_fonts); }

  // --- fonts -----------------------------------------------------------------------------------
  // Recorded for undo, then added; nothing for null.
  void AddFont(CPdFont* font);
  // Removed, then recorded for undo when it was there.
  bool RemoveFont(CPdFont* font);
  CPdFont* GetFont(int32_t index) const;
  const std::vector<CPdFont*>& GetFonts() const noexcept { return m_fonts; }
  // The first font of that description (face ignoring case, world size within the length
  // tolerance, cache kind included), or a new one added to the manager. The reference count is
  // the caller's to add.
  CPdFont* FindOrCreateFont(const kestor::utils::kestor_ustring& faceName, bool italic, bool bold, int32_t pointSize,
                            int32_t cacheKind, bool useWorldSize, double worldSize);
  CPdFont* FindOrCreateFont(const CPdFont& font);

  // Gives every font a persistent id through the model's persistent-id manager.
  template <class PidManager>
  void AssignPersistentIds(PidManager& pidManager) {
    for (CPdFont* font : m_fonts) pidManager.AssignPid(font);
  }
  // The manager becomes the parent of every font it holds.
  void AdoptFonts();
  // Empties the list without erasing: the fonts moved to another model.
  void ClearFonts();
  // Replaces the list; parents are left as they are.
  void SetFonts(const std::vector<CPdFont*>& fonts);

  // The model the manager belongs to (not owned); null for a manager of its own.
  IFontModel* GetFontModel() const noexcept { return m_model; }
  void SetFontModel(IFontModel* model) noexcept { m_model = model; }

  // Counts, in one pass over the model, every reference that a holder keeps: the text style's
  // font (and above level 5 its second font), the dimension style's font, and the own fonts of
  // the texts (and above level 5 of the linear and radial dimensions) of every component.
  static void CountFontReferences(IFontModel& model, int32_t level, FontCounts& counts);

 private:
  void AddToList(CPdFont* font);
  // The fonts that a store for a target before 6000 writes: those found at level 5, each once,
  // in the list's order, then any found outside the list.
  std::vector<CPdFont*> FontsToStoreBefore6000() const;

  std::vector<CPdFont*> m_fonts;
  // Membership of m_fonts, so that adding many fonts stays linear.
  std::unordered_set<const CPdFont*> m_members;
  IFontModel* m_model = nullptr;
};

// The active model's font manager; null without an active model or when it keeps no fonts.
CFontManager* GetActiveFontManager() noexcept;
