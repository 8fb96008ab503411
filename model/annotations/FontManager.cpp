/*
 * Keeps a model's fonts as an ordered list, with a set beside it that answers membership quickly;
 * the two change together. Fonts join through AddToList, which also makes the manager their
 * parent, and the calls meant for users wrap this with an undo record while an operation is
 * recording. Handing out a font does not count a reference. Instead CountFontReferences walks the
 * styles and annotations of the model, and its result drives both the repair of counts and the
 * choice of fonts stored for older formats. Reading replaces the list, then disposes of old fonts
 * that nothing holds.
 */
#include "FontManager.h"

#include "Archive.h"
#include "Component.h"
#include "Exception.h"
#include "FileFormatVersion.h"
#include "ModelContext.h"
#include "Tolerance.h"
#include "UndoRecording.h"

#include <algorithm>
#include <cmath>
#include <memory>

using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

PD_IMPLEMENT_PERSISTENT_CLASS(CFontManager, CEntity, kestor::mfc::VersionableSchema(0))

namespace {
CPdFont* AsFont(const CEntity* entity) {
  return kestor::mfc::DynamicDowncast<CPdFont>(const_cast<CEntity*>(entity));
}

void RecordAdd(CPdFont* font, IEntityContainer* container) {
  if (CUndoRecorder* operation = GetRecordingUndoOperation()) operation->RecordAdd(font, container);
}

void RecordRemove(CPdFont* font, IEntityContainer* container) {
  if (CUndoRecorder* operation = GetRecordingUndoOperation()) operation->RecordRemove(font, container);
}

// Null is skipped, so the map never gets a null key and its readers use the fonts without a test.
// A new key starts at 0 and is raised at once: two holders of one font leave 2.
void Count(CPdFont* font, CFontManager::FontCounts& counts) {
  if (font != nullptr) ++counts[font];
}

// The smallest size of an object reference in the archive: a 16-bit tag.
constexpr uint64_t kMinObjectReferenceBytes = 2;
}  // namespace

// The position is an index into the manager's live list. Removing a font already passed moves the
// rest down by one, so the walk would then skip a font.
bool CFontIterator::Next(CEntity*& entity) {
  if (m_position >= m_fonts.size()) {
    entity = nullptr;
    return false;
  }
  entity = m_fonts[m_position++];
  return true;
}

CFontManager::~CFontManager() = default;

// --- container -----------------------------------------------------------------------------------

bool CFontManager::Contains(const CEntity* entity) const {
  const CPdFont* font = AsFont(entity);
  return font != nullptr && m_members.count(font) != 0;
}

void CFontManager::AddToList(CPdFont* font) {
  // The parent is set even when the font is already listed: SetFonts fills the list without
  // touching parents, so a listed font may still have another one.
  font->SetParent(this);
  if (m_members.insert(font).second) m_fonts.push_back(font);
}

// Makes no undo record; AddFont is the recorded way in.
void CFontManager::Add(CEntity* entity) {
  if (CPdFont* font = AsFont(entity)) AddToList(font);
}

bool CFontManager::Remove(CEntity* entity) {
  CPdFont* font = AsFont(entity);
  // Erasing from the set doubles as the membership test. Once it succeeds the font is sure to be
  // in the list too, so the search below cannot end at end().
  if (font == nullptr || m_members.erase(font) == 0) return false;
  m_fonts.erase(std::find(m_fonts.begin(), m_fonts.end(), font));
  font->SetParent(nullptr);
  return true;
}

void CFontManager::RemoveAll() {
  // Erasing a font may reach back into the manager: erase from a copy.
  const std::vector<CPdFont*> fonts = m_fonts;
  for (CPdFont* font : fonts) font->Erase();
  // Whatever the erased fonts did to the list, both containers end up empty; clearing drops
  // pointers and touches no font.
  m_fonts.clear();
  m_members.clear();
}

CEntity* CFontManager::GetAt(uint32_t index) const { return index < m_fonts.size() ? m_fonts[index] : nullptr; }

// --- fonts -----------------------------------------------------------------------------------------

void CFontManager::AddFont(CPdFont* font) {
  if (font == nullptr) return;
  RecordAdd(font, this);
  AddToList(font);
}

bool CFontManager::RemoveFont(CPdFont* font) {
  // The record follows the removal, the reverse of AddFont, because only Remove can tell whether
  // the font was here. An unknown font leaves no record.
  if (!Remove(font)) return false;
  RecordRemove(font, this);
  return true;
}

CPdFont* CFontManager::GetFont(int32_t index) const {
  return index >= 0 && static_cast<std::size_t>(index) < m_fonts.size() ? m_fonts[static_cast<std::size_t>(index)]
                                                                        : nullptr;
}

CPdFont* CFontManager::FindOrCreateFont(const kestor_ustring& faceName, bool italic, bool bold, int32_t pointSize,
                                        int32_t cacheKind, bool useWorldSize, double worldSize) {
  // The world size is compared even when neither font uses it, so two fonts that differ just in
  // that unused value stay separate.
  for (CPdFont* font : m_fonts) {
    if (font->GetFaceName().CompareNoCase(faceName) == 0 && font->IsItalic() == italic && font->IsBold() == bold &&
        font->GetPointSize() == pointSize && font->GetCacheKind() == cacheKind &&
        font->UsesWorldSize() == useWorldSize &&
        std::fabs(font->GetWorldSize() - worldSize) < kestor::geometry::LengthTolerance) {
      return font;
    }
  }
  auto font = std::make_unique<CPdFont>();
  // The attributes take bold before italic, while this method's parameters have italic first.
  font->SetAttributes({faceName, bold, italic, pointSize, useWorldSize, worldSize});
  font->SetCacheKind(cacheKind);
  // The pointer still owns the font while it is recorded and listed, so an exception from the
  // record frees it. Ownership is let go only once the list holds the font.
  RecordAdd(font.get(), this);
  AddToList(font.get());
  return font.release();
}

// Finds the equal of a font from another manager. For a font of this list it returns that font or
// an equal one listed earlier.
CPdFont* CFontManager::FindOrCreateFont(const CPdFont& font) {
  return FindOrCreateFont(font.GetFaceName(), font.IsItalic(), font.IsBold(), font.GetPointSize(), font.GetCacheKind(),
                          font.UsesWorldSize(), font.GetWorldSize());
}

// Completes SetFonts, which leaves the parents as they were.
void CFontManager::AdoptFonts() {
  for (CPdFont* font : m_fonts) font->SetParent(this);
}

// The fonts keep this manager as parent until someone sets another; Serialize relies on that to
// recognise its old fonts.
void CFontManager::ClearFonts() {
  m_fonts.clear();
  m_members.clear();
}

void CFontManager::SetFonts(const std::vector<CPdFont*>& fonts) {
  // The list is emptied before the argument is read, so the argument must not be the manager's own
  // list.
  m_fonts.clear();
  m_members.clear();
  for (CPdFont* font : fonts) {
    // Nulls and repeats are dropped and the first occurrence sets the order: A, null, B, A becomes
    // A, B.
    if (font != nullptr && m_members.insert(font).second) m_fonts.push_back(font);
  }
}

bool CFontManager::Erase() {
  // Works from a copy for the same reason as RemoveAll, and the fonts go while the manager is
  // still whole.
  const std::vector<CPdFont*> fonts = m_fonts;
  for (CPdFont* font : fonts) font->Erase();
  return CEntity::Erase();
}

// --- reference count ------------------------------------------------------------------------------

void CFontManager::CountFontReferences(IFontModel& model, int32_t level, FontCounts& counts) {
  // The text style's getters may create default fonts, which can lengthen the font list during the
  // count. Callers therefore count first and walk the list afterwards.
  Count(model.GetTextStyleFont(), counts);
  // The test is strict: level 5 leaves the second font out, level 6 takes it in. A style using one
  // font for both adds 1 at level 5 and 2 at level 6.
  if (level > kCountLevelBefore6000) Count(model.GetTextStyleSecondFont(), counts);
  Count(model.GetDimensionStyleFont(), counts);
  const bool withDimensions = level > kCountLevelBefore6000;
  const int32_t components = model.GetComponentCount();
  for (int32_t i = 0; i < components; ++i) {
    IEntityContainer* component = model.GetComponentAt(i);
    if (component == nullptr) continue;
    // A component keeps its texts and dimensions in its annotation set as well: those few are
    // walked instead of every edge and face.
    if (auto* held = dynamic_cast<CComponent*>(component)) {
      const OrderedSet<CDrawingElement*>& annotations = held->GetAnnotationSet();
      for (uint64_t slot = 0; slot < annotations.GetSlotCount(); ++slot) {
        CDrawingElement* element = annotations.GetSlot(slot);
        // The set is walked by slot, so empty slots and its marker value turn up between the
        // elements; the marker is not a real element and must not be dereferenced.
        if (element == nullptr || element == OrderedSet<CDrawingElement*>::Marker()) continue;
        const int32_t id = element->GetClassId();
        const bool holder = id == kClassText || (withDimensions && (id == kClassDimensionLinear || id == kClassDimensionRadial));
        if (!holder) continue;
        // An annotation that draws with its style's font returns null here and adds nothing, since
        // the style's own reference is counted above.
        if (const auto* fontHolder = dynamic_cast<const IFontHolder*>(element)) Count(fontHolder->GetOwnFont(), counts);
      }
      continue;
    }
    // Containers that are not a CComponent have no annotation set to use, so their entities are
    // walked in full with the same test. The iterator is the caller's to delete.
    const std::unique_ptr<IEntityIterator> it(component->NewIterator());
    if (!it) continue;
    for (CEntity* entity = nullptr; it->Next(entity);) {
      if (entity == nullptr) continue;
      const int32_t id = entity->GetClassId();
      const bool holder = id == kClassText || (withDimensions && (id == kClassDimensionLinear || id == kClassDimensionRadial));
      if (!holder) continue;
      if (const auto* fontHolder = dynamic_cast<const IFontHolder*>(entity)) Count(fontHolder->GetOwnFont(), counts);
    }
  }
}

std::vector<CPdFont*> CFontManager::FontsToStoreBefore6000() const {
  std::vector<CPdFont*> fonts;
  // Without a model there is nothing to count, so a manager on its own stores no fonts for the
  // older formats.
  if (m_model == nullptr) return fonts;
  FontCounts counts;
  CountFontReferences(*m_model, kCountLevelBefore6000, counts);
  for (CPdFont* font : m_fonts) {
    // Erasing tests for the font and takes it out of the map in one step, so what remains is held
    // by the model but not listed. With list A, B, C and holders of C, A and X, the result is A,
    // C, X.
    if (counts.erase(font) != 0) fonts.push_back(font);
  }
  for (const auto& [font, count] : counts) fonts.push_back(font);
  return fonts;
}

// --- archive ----------------------------------------------------------------------------------------

void CFontManager::Serialize(CArchive& archive) {
  CEntity::Serialize(archive);
  if (archive.IsStoring()) {
    const bool all = kestor::mfc::IsFileFormatAtLeast6000(kestor::mfc::GetFileFormatVersion());
    const std::vector<CPdFont*> fonts = all ? m_fonts : FontsToStoreBefore6000();
    archive.WriteInt32(static_cast<uint32_t>(fonts.size()));
    for (const CPdFont* font : fonts) archive.WriteObject(font);
    return;
  }
  int32_t count = 0;
  archive.ReadInt32(count);
  // Refused before the cast below, which would turn a negative count into a huge unsigned one.
  if (count < 0) kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kGeneric, archive.GetFilePath().c_str());
  // Measures the count against the least space it can take, before the loop trusts it: 1000 fonts
  // need at least 2000 bytes.
  archive.CheckReadCount(static_cast<uint64_t>(count), kMinObjectReferenceBytes);
  // Read in place, the list replaces the one held: a font of the old list that nothing uses and
  // the new one does not name has no holder after (one in use goes with its last use).
  const std::vector<CPdFont*> old = m_fonts;
  ClearFonts();
  for (int32_t i = 0; i < count; ++i) {
    CPdFont* font = nullptr;
    archive >> font;
    if (font == nullptr) continue;
    RecordAdd(font, this);
    AddToList(font);
  }
  for (CPdFont* font : old) {
    // An old font goes only if it was not read again, has no references and still has this manager
    // as parent; one that moved to another parent is left to it.
    if (m_members.count(font) == 0 && font->GetRefCount() <= 0 && font->GetParent() == this) EraseUnheld(font);
  }
}

// --- validity ---------------------------------------------------------------------------------------

int32_t CFontManager::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CFontManager", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&] {
        // Runs before anything is counted or repaired, since the later steps call into each font.
        // One bad entry ends the check as severely broken, even in repair mode.
        for (std::size_t i = m_fonts.size(); i-- > 0;) {
          const CPdFont* font = m_fonts[i];
          if (font == nullptr || !font->IsKindOf(&CPdFont::s_runtimeClass)) {
            AppendValidityProblem("Font %d for %s is not valid\n", static_cast<int32_t>(i), GetDisplayName().c_str());
            if (font != nullptr) SetValidityResult(font, kSeverelyBroken, cache);
            return static_cast<int32_t>(kSeverelyBroken);
          }
        }
        if (m_model == nullptr) return static_cast<int32_t>(kValid);
        FontCounts counts;
        CountFontReferences(*m_model, kCountLevelCheck, counts);
        const bool fix = mode == kValidityRepair;
        int32_t unreferenced = 0;
        int32_t wrongCounts = 0;
        int32_t missing = 0;
        // The index advances only when the font stays. After a removal the next font slides into
        // the same place: taking B out of A, B, C puts C at index 1.
        for (std::size_t i = 0; i < m_fonts.size();) {
          CPdFont* font = m_fonts[i];
          const auto found = counts.find(font);
          if (found == counts.end()) {
            ++unreferenced;
            if (fix) {
              // Taken out first, so that the removal is recorded and the list no longer names the
              // font when it is erased.
              RemoveFont(font);
              font->Erase();
              continue;
            }
            ++i;
            continue;
          }
          const auto count = static_cast<int32_t>(found->second);
          // Matched fonts leave the map, so the loop below finds just the fonts that are held but
          // not listed.
          counts.erase(found);
          if (count != font->GetRefCount()) {
            if (fix) font->SetRefCount(count);
            ++wrongCounts;
          }
          ++i;
        }
        for (const auto& [font, count] : counts) {
          ++missing;
          if (!fix) continue;
          // The number of holders found becomes the count, and the font then joins the list like a
          // new one, with an undo record.
          font->SetRefCount(static_cast<int32_t>(count));
          RecordAdd(font, this);
          AddToList(font);
        }
        int32_t result = kValid;
        const auto report = [&](const char* key, int32_t number) {
          if (number <= 0) return;
          AppendValidityProblem(key, number);
          // A problem lowers the result only when ReportValidityFix returns false; otherwise the
          // result stays valid although the text names the problem.
          if (!ReportValidityFix(this, mode)) {
            // The problem text keeps one problem per line.
            AppendValidityText(u"\n");
            result = kRepairable;
          }
        };
        report("Found %d unreferenced fonts", unreferenced);
        report("Found %d fonts with incorrect reference count", wrongCounts);
        report("Found %d missing fonts", missing);
        return result;
      });
}

// --- active model ------------------------------------------------------------------------------------

CFontManager* GetActiveFontManager() noexcept {
  // The cast of a null model gives null, so the one test below covers both no active model and a
  // model without fonts.
  auto* model = dynamic_cast<IFontModel*>(GetActiveModel());
  return model != nullptr ? model->GetFontManager() : nullptr;
}
