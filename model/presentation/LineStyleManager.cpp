/*
 * Keeps an ordered list of line style pointers with lookup by name, bit pattern or position,
 * archive storage and a validity check. Both constructors parse a fixed table of dash definitions
 * into names and stipples, which CreateDefaultLineStyles later turns into styles. Styles enter by
 * Add, AddLineStyle, CreateDefaultLineStyles or loading; of these only Add sets the parent here,
 * and AdoptLineStyles sets it for the whole list. RemoveAll, and with it Erase and loading, erases
 * the held styles, while Remove and RemoveLineStyleByName only let go of them.
 */
#include "LineStyleManager.h"

#include <unordered_set>

#include "Archive.h"
#include "PresentationModel.h"
#include "PresentationValidity.h"
#include "VersionMap.h"

#include <algorithm>

using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

PD_IMPLEMENT_PERSISTENT_CLASS(CLineStyleManager, CEntity, kestor::mfc::VersionableSchema(1))

namespace {

const kestor::mfc::ClassVersionRegistrar s_lineStyleManagerVersions{
    &CLineStyleManager::s_runtimeClass, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1}};

struct BuiltinDash {
  const char* name;
  const char* definition;
};

// Positive lengths draw and negative ones skip, so "36.0, -10.0, 12.0, -10.0" repeats after 68
// units. The solid style has no row because it is built from STIPPLE_SOLID. The row order becomes
// the order of the default styles. A row added without raising kBuiltinDashCount does not compile,
// while raising the count without a row leaves null texts.
constexpr BuiltinDash kBuiltinDashes[CLineStyleManager::kBuiltinDashCount] = {
    {"Short dash", "6.0, -6.0"},
    {"Dash", "12.0, -6.0"},
    {"Dot", "1.0, -6.0"},
    {"Dash dot", "12.0, -6.0, 1.0, -6.0"},
    {"Dash double-dot", "12.0, -6.0, 1.0, -6.0, 1.0, -6.0"},
    {"Dash triple-dot", "12.0, -6.0, 1.0, -6.0, 1.0, -6.0, 1.0, -6.0"},
    {"Double-dash dot", "12.0, -6.0, 12.0, -6.0, 1.0, -6.0"},
    {"Double-dash double-dot", "12.0, -6.0, 12.0, -6.0, 1.0, -6.0, 1.0, -6.0"},
    {"Double-dash triple-dot", "12.0, -6.0, 12.0, -6.0, 1.0, -6.0, 1.0, -6.0, 1.0, -6.0"},
    {"Long-dash dash", "36.0, -10.0, 12.0, -10.0"},
    {"Long-dash double-dash", "36.0, -10.0, 12.0, -10.0, 12.0, -10.0"},
};

// Walks by position and not by a vector iterator, so a growing list does not invalidate it.
// Removing a style already passed shifts the rest down and makes the walk skip one. It keeps a
// reference to the manager, which must outlive it.
class CLineStyleIterator final : public IEntityIterator {
 public:
  explicit CLineStyleIterator(const CLineStyleManager& manager) noexcept : m_manager(manager) {}
  void Reset() override { m_position = 0; }
  bool Next(CEntity*& entity) override {
    entity = m_manager.GetStyle(m_position);
    if (entity == nullptr) return false;
    ++m_position;
    return true;
  }

 private:
  const CLineStyleManager& m_manager;
  uint32_t m_position = 0;
};

// The name is an argument and not the format, so a percent sign in it stays plain text.
kestor_ustring FormatNumbered(const kestor_ustring& name, int32_t counter) {
  kestor_ustring text;
  text.FormatMessage(u"%s%d", name.c_str(), counter);
  return text;
}

}  // namespace

CLineStyleManager::CLineStyleManager() { FillBuiltinTables(); }

// The style pointers are not taken over: two managers holding the same styles would both erase
// them.
CLineStyleManager::CLineStyleManager(const CLineStyleManager& other) : CEntity(other), IEntityContainer() {
  FillBuiltinTables();
}

CLineStyleManager::~CLineStyleManager() = default;

void CLineStyleManager::FillBuiltinTables() {
  m_solidName = "Solid Basic";
  for (std::size_t i = 0; i < kBuiltinDashCount; ++i) {
    m_builtinNames[i] = kBuiltinDashes[i].name;
    m_builtinStipples[i] = CLineStipple(kestor_ustring(kBuiltinDashes[i].definition));
  }
}

CEntity* CLineStyleManager::Clone() const { return new CLineStyleManager(*this); }

int32_t CLineStyleManager::GetClassId() const { return kClassLineStyleManager; }

bool CLineStyleManager::Erase() {
  RemoveAll();
  return CEntity::Erase();
}

// --- container ---------------------------------------------------------------------------------------

bool CLineStyleManager::Contains(const CEntity* entity) const {
  return entity != nullptr && std::find(m_styles.begin(), m_styles.end(), entity) != m_styles.end();
}

void CLineStyleManager::Add(CEntity* entity) {
  auto* style = kestor::mfc::DynamicDowncast<CCustomLineStyle>(entity);
  if (style == nullptr) return;
  style->SetParent(this);
  // A style already held is not appended twice, though its parent has been set again by now.
  if (!Contains(style)) m_styles.push_back(style);
}

bool CLineStyleManager::Remove(CEntity* entity) {
  auto it = std::find(m_styles.begin(), m_styles.end(), entity);
  if (entity == nullptr || it == m_styles.end()) return false;
  m_styles.erase(it);
  entity->SetParent(nullptr);
  return true;
}

void CLineStyleManager::RemoveAll() {
  std::vector<CCustomLineStyle*> styles;
  // The list is emptied before the first style is erased, so a call back into Remove would find
  // nothing and could not disturb the loop.
  styles.swap(m_styles);
  for (CCustomLineStyle* style : styles) style->Erase();
}

CEntity* CLineStyleManager::GetAt(uint32_t index) const { return GetStyle(index); }

IEntityIterator* CLineStyleManager::NewIterator() { return new CLineStyleIterator(*this); }

// --- line styles -------------------------------------------------------------------------------------

CCustomLineStyle* CLineStyleManager::GetLineStyleByName(const kestor_ustring& name) const {
  for (CCustomLineStyle* style : m_styles) {
    if (style->Name() == name) return style;
  }
  return nullptr;
}

CCustomLineStyle* CLineStyleManager::FindLineStyleByBits(const CStippleBits& bits) const {
  for (CCustomLineStyle* style : m_styles) {
    if (style->GetStipple().Bits() == bits) return style;
  }
  return nullptr;
}

int32_t CLineStyleManager::AddLineStyle(CCustomLineStyle* style) {
  if (style == nullptr || HasLineStyle(style->Name())) return 0;
  m_styles.push_back(style);
  return 1;
}

// Gives back the name itself when it is free, otherwise the first free one counting from 0: with
// "Dash" and "Dash0" in use the result is "Dash1".
kestor_ustring CLineStyleManager::MakeUniqueName(const kestor_ustring& name) const {
  if (!HasLineStyle(name)) return name;
  for (int32_t counter = 0;; ++counter) {
    kestor_ustring candidate = FormatNumbered(name, counter);
    if (!HasLineStyle(candidate)) return candidate;
  }
}

bool CLineStyleManager::RemoveLineStyleByName(const kestor_ustring& name) {
  auto it = std::find_if(m_styles.begin(), m_styles.end(), [&](const CCustomLineStyle* s) { return s->Name() == name; });
  if (it == m_styles.end()) return false;
  m_styles.erase(it);
  return true;
}

// Leaves twelve styles, the solid one at position 0 and table row i at position i + 1.
void CLineStyleManager::CreateDefaultLineStyles() {
  if (!m_styles.empty()) RemoveAll();
  m_styles.push_back(new CCustomLineStyle(m_solidName, STIPPLE_SOLID));
  for (std::size_t i = 0; i < kBuiltinDashCount; ++i) {
    m_styles.push_back(new CCustomLineStyle(m_builtinNames[i], m_builtinStipples[i]));
  }
}

void CLineStyleManager::AdoptLineStyles() {
  for (CCustomLineStyle* style : m_styles) style->SetParent(this);
}

CLineStyleManager* GetActiveLineStyleManager() noexcept {
  IPresentationModel* model = GetActivePresentationModel();
  return model != nullptr ? model->GetLineStyleManager() : nullptr;
}

// --- archive -----------------------------------------------------------------------------------------

void CLineStyleManager::Serialize(CArchive& ar) {
  CEntity::Serialize(ar);
  if (ar.IsStoring()) {
    ar.WriteInt32(static_cast<uint32_t>(m_styles.size()));
    for (const CCustomLineStyle* style : m_styles) ar.WriteObject(style);
    return;
  }
  RemoveAll();
  int32_t count = 0;
  ar.ReadInt32(count);
  // A negative count skips this check and the loop below, which leaves the list empty.
  if (count > 0) ar.CheckReadCount(static_cast<uint64_t>(count), 2);
  // A layer read before names its pattern first, so a pattern read before is still the
  // manager's; a damaged file may name one twice: the manager holds each once.
  std::unordered_set<const CCustomLineStyle*> held;
  for (int32_t i = 0; i < count; ++i) {
    auto* style = static_cast<CCustomLineStyle*>(ar.ReadObject(&CCustomLineStyle::s_runtimeClass));
    // Null references and repeats are dropped, so the list can end up shorter than the stored
    // count.
    if (style != nullptr && held.insert(style).second) m_styles.push_back(style);
  }
}

// --- validity ----------------------------------------------------------------------------------------

int32_t CLineStyleManager::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CLineStyleManager", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&] {
        ValidityProblems problems(this, mode);
        int32_t result = kValid;
        // The index is tested before it is lowered, so three styles give 2, 1, 0 and an empty list
        // gives no pass, without the unsigned index wrapping inside the body.
        for (std::size_t i = m_styles.size(); i-- > 0;) {
          CCustomLineStyle* style = m_styles[i];
          if (style == nullptr || !style->IsKindOf(&CCustomLineStyle::s_runtimeClass)) {
            AppendValidityProblem("Dash Pattern (%d) is not valid", GetEntityId());
            AppendValidityText(kestor_ustring(u"\n"));
            return int32_t{kSeverelyBroken};
          }
          if (style->Name().empty()) {
            AppendValidityProblem("The Dash Pattern name (%d) is empty", GetEntityId());
            // MakeUniqueName looks at the list as it stands, so several nameless styles get
            // different names: "DashPattern#" first, then "DashPattern#0", if neither is in use.
            if (problems.Finish()) style->SetName(MakeUniqueName(kestor_ustring("DashPattern#")));
          }
          // Without a cache the styles' own checks are not run, only the type and name tests
          // above.
          if (cache != nullptr && MergeChildValidity(style->CheckValidity(mode, cache), result)) return result;
        }
        return CombineValidityResults(result, problems.Result());
      });
}
