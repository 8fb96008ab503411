/*
 * Keeps a model's scenes in order with one of them selected, tells observers about changes, and
 * works out which scene a slide show displays at a given time. The page methods mark the list
 * changed and post notices, while the container's Add and Remove only touch the list and the
 * parent links. Pages are held by plain pointer, and RemoveAllPages is what erases them. Loading
 * uses the same Insert as adding, so loaded pages also get their model, parent, id and notice. The
 * slide show methods count only scenes included in the animation.
 */
#include "PageList.h"

#include "Archive.h"
#include "Exception.h"
#include "ModelContext.h"
#include "PlandrixPage.h"
#include "VersionMap.h"
#include "ViewPage.h"

#include <algorithm>
#include <utility>

using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

PD_IMPLEMENT_PERSISTENT_CLASS(CPageList, CEntity, kestor::mfc::VersionableSchema(1))

namespace page_list_detail {

// No record in 3000 files: the model's own record holds the scenes there.
const kestor::mfc::ClassVersionRegistrar s_pageListVersions{&CPageList::s_runtimeClass,
                                                            {-1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};

constexpr double kTimeTolerance = 0.001;
constexpr int32_t kSceneNumberLimit = 1000;

class CPageListIterator final : public IEntityIterator {
 public:
  // Keeps a reference, so the list must outlive the iterator. Pages are read by position: removing
  // one already passed makes the next one be skipped.
  explicit CPageListIterator(const CPageList& list) noexcept : m_list(list) {}
  void Reset() override { m_position = 0; }
  bool Next(CEntity*& entity) override {
    if (m_position >= m_list.GetCount()) {
      entity = nullptr;
      return false;
    }
    entity = m_list.GetPage(m_position++);
    return true;
  }

 private:
  const CPageList& m_list;
  int32_t m_position = 0;
};

// A scene that slide shows and tours visit.
const CViewPage* AsAnimated(const CPlandrixPage* page) {
  const auto* scene = kestor::mfc::DynamicDowncast<CViewPage>(const_cast<CPlandrixPage*>(page));
  return scene != nullptr && scene->IncludeInAnimation() ? scene : nullptr;
}

kestor_ustring Candidate(const kestor_ustring& base, int32_t number) {
  kestor_ustring digits;
  digits.FormatMessage(u"%d", number);
  const std::size_t hash = base.find(u'#');
  // A leading # is no placeholder: "#a" with 3 gives "#a3", while "A#-#" gives "A3-3".
  if (hash == kestor_ustring::npos || hash == 0) return base + digits;
  kestor_ustring text;
  for (std::size_t i = 0; i < base.length(); ++i) {
    if (base[i] == u'#') {
      text += digits;
    } else {
      text += base[i];
    }
  }
  return text;
}

}  // namespace page_list_detail

// --- construction --------------------------------------------------------------------------------

CPageList::CPageList() = default;

CPageList::CPageList(CModelContext* model) : m_model(model) {}

// Copies pointers, not pages: both lists name the same pages, and no page gets the copy as its
// parent.
CPageList::CPageList(const CPageList& other)
    : CEntity(other), IEntityContainer(), m_pages(other.m_pages), m_model(other.m_model), m_selected(other.m_selected) {}

CPageList::~CPageList() = default;

CEntity* CPageList::Clone() const { return new CPageList(*this); }

int32_t CPageList::GetClassId() const { return kClassPageList; }

bool CPageList::Erase() {
  RemoveAllPages();
  return CEntity::Erase();
}

void CPageList::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  // Exchanges the page vectors, so the other list is changed too and ends up with this one's
  // former pages.
  if (auto* list = kestor::mfc::DynamicDowncast<CPageList>(&other)) std::swap(m_pages, list->m_pages);
}

// --- container -----------------------------------------------------------------------------------

bool CPageList::Contains(const CEntity* entity) const {
  // Null is never contained, so SetSelectedPage(nullptr) clears the selection.
  return entity != nullptr && std::find(m_pages.begin(), m_pages.end(), entity) != m_pages.end();
}

void CPageList::Add(CEntity* entity) {
  auto* page = kestor::mfc::DynamicDowncast<CPlandrixPage>(entity);
  if (page == nullptr) return;
  m_pages.push_back(page);
  page->SetParent(this);
}

bool CPageList::Remove(CEntity* entity) {
  auto it = std::find(m_pages.begin(), m_pages.end(), entity);
  if (entity == nullptr || it == m_pages.end()) return false;
  m_pages.erase(it);
  entity->SetParent(nullptr);
  return true;
}

void CPageList::RemoveAll() {
  if (m_pages.empty()) return;
  // Posted while the pages are still listed; they are then dropped without being erased.
  PostPageNotification(m_pages.front(), kAllPagesGoing);
  m_pages.clear();
}

CEntity* CPageList::GetAt(uint32_t index) const { return index < m_pages.size() ? m_pages[index] : nullptr; }

IEntityIterator* CPageList::NewIterator() { return new page_list_detail::CPageListIterator(*this); }

// --- pages ---------------------------------------------------------------------------------------

int32_t CPageList::Insert(CPlandrixPage* page, int32_t index) {
  SetChanged();
  // Set up before it enters the list, so an observer of the notice below finds the page complete.
  page->SetModel(m_model);
  page->SetParent(this);
  if (m_model != nullptr) m_model->AssignPersistentId(page);
  int32_t position = GetCount();
  // Any other index appends: with 3 pages, -1, 3 and 9 all give position 3.
  if (index >= 0 && index < position) {
    m_pages.insert(m_pages.begin() + index, page);
    position = index;
  } else {
    m_pages.push_back(page);
  }
  PostPageNotification(page, kPageAdded);
  return position;
}

int32_t CPageList::AddPage(CPlandrixPage* page, int32_t index) {
  if (page == nullptr) return -1;
  return Insert(page, index);
}

CPlandrixPage* CPageList::RemovePage(CPlandrixPage* page) {
  if (m_pages.empty()) return nullptr;
  SetChanged();
  CPlandrixPage* removed = nullptr;
  auto it = std::find(m_pages.begin(), m_pages.end(), page);
  if (page != nullptr && it != m_pages.end()) {
    m_pages.erase(it);
    page->SetParent(nullptr);
    PostPageNotification(page, kPageRemoved);
    removed = page;
  }
  if (m_selected == removed) {
    m_selected = nullptr;
    PostPageNotification(nullptr, kPageSelected);
  }
  return removed;
}

void CPageList::RemoveAllPages() {
  m_selected = nullptr;
  if (m_pages.empty()) return;
  SetChanged();
  PostPageNotification(m_pages.front(), kAllPagesGoing);
  std::vector<CPlandrixPage*> pages;
  // The list is emptied before the first Erase, so a page that calls back into it while going
  // finds no pages and cannot disturb this loop.
  pages.swap(m_pages);
  for (CPlandrixPage* page : pages) page->Erase();
}

CPlandrixPage* CPageList::FindPageByName(const kestor_ustring& name) const {
  for (CPlandrixPage* page : m_pages) {
    if (page->GetName() == name) return page;
  }
  return nullptr;
}

CPlandrixPage* CPageList::GetPage(int32_t index) const {
  return index >= 0 && index < GetCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

int32_t CPageList::IndexOfPage(const CPlandrixPage* page) const {
  if (page == nullptr) return -1;
  auto it = std::find(m_pages.begin(), m_pages.end(), page);
  return it == m_pages.end() ? -1 : static_cast<int32_t>(it - m_pages.begin());
}

// RemoveAll leaves m_selected set, so an empty list answers null here instead of a page it no
// longer holds.
CPlandrixPage* CPageList::GetSelectedPage() const { return m_pages.empty() ? nullptr : m_selected; }

void CPageList::SetSelectedPage(CPlandrixPage* page) {
  m_selected = Contains(page) ? page : nullptr;
  PostPageNotification(page, kPageSelected);
}

int32_t CPageList::MovePage(CPlandrixPage* page, int32_t index) {
  SetChanged();
  if (m_pages.empty()) return -1;
  index = std::max(index, 0);
  if (index < GetCount() && m_pages[static_cast<std::size_t>(index)] == page) return index;
  // The index counts in the list without the page: with A, B, C, moving A to 1 gives B, A, C, and
  // moving it to 2 finds only two pages left and appends.
  std::erase(m_pages, page);
  int32_t position = index;
  if (index < GetCount()) {
    m_pages.insert(m_pages.begin() + index, page);
  } else {
    position = GetCount();
    m_pages.push_back(page);
  }
  PostPageNotification(page, kPageMoved);
  return position;
}

kestor_ustring CPageList::MakeUniqueSceneName(const kestor_ustring& base) const {
  // Every candidate below the limit may be taken: then no name is offered rather than a taken one.
  for (int32_t n = GetCount() + 1; n < page_list_detail::kSceneNumberLimit; ++n) {
    kestor_ustring candidate = page_list_detail::Candidate(base, n);
    if (FindPageByName(candidate) == nullptr) return candidate;
  }
  return kestor_ustring();
}

void CPageList::PostAllPageNotifications() {
  // Tells observers to drop what they have, so that the adds that follow can rebuild it in order.
  PostPageNotification(nullptr, kAllPagesGoing);
  for (CPlandrixPage* page : m_pages) PostPageNotification(page, kPageAdded);
  if (m_selected != nullptr) PostPageNotification(m_selected, kPageSelected);
}

// --- slide show ----------------------------------------------------------------------------------

CPlandrixPage* CPageList::GetNextAnimatedPage(const CPlandrixPage* page) const {
  // Null starts at the front. There is no wrap after the last scene, so a looping show has to pass
  // null again.
  auto it = m_pages.begin();
  if (page != nullptr) {
    it = std::find(m_pages.begin(), m_pages.end(), page);
    if (it == m_pages.end()) return nullptr;
    ++it;
  }
  for (; it != m_pages.end(); ++it) {
    if (page_list_detail::AsAnimated(*it) != nullptr) return *it;
  }
  return nullptr;
}

double CPageList::GetTotalAnimationTime() const {
  double total = 0.0;
  bool first = true;
  for (const CPlandrixPage* page : m_pages) {
    const CViewPage* scene = page_list_detail::AsAnimated(page);
    if (scene == nullptr) continue;
    total += scene->GetDelayTime();
    // A transition leads into its scene, so the first one's is not counted: delays 2 and 3 with a
    // transition of 1 into the second make 6.
    if (!first && scene->HasTransition()) total += scene->GetTransitionTime();
    first = false;
  }
  return total;
}

// Adds up the scenes' times until the sum passes `time`. With delays 2 and 3 and a transition of 1
// between them, time 1 gives the first scene, 2.5 the first with fraction 0.5, and 4 the second
// with fraction 0; past the end the last animated scene is returned.
CPlandrixPage* CPageList::GetPageAtTime(double time, double& fraction) const {
  constexpr double tolerance = page_list_detail::kTimeTolerance;
  fraction = 0.0;
  if (m_pages.empty()) return nullptr;
  double sum = 0.0;
  CPlandrixPage* previous = nullptr;
  bool first = true;
  for (CPlandrixPage* page : m_pages) {
    const CViewPage* scene = page_list_detail::AsAnimated(page);
    if (scene == nullptr) continue;
    if (!first) {
      const double transition = scene->GetTransitionTime();
      sum += transition;
      if (time < sum + tolerance) {
        // A transition of 0 does not get here: the sum is then the one that `time` already passed
        // in the previous scene's test, so there is no division by zero.
        const double f = (time - (sum - transition)) / transition;
        // Practically finished, so the new scene counts as shown and the fraction stays 0.
        if (f > 1.0 - tolerance) return page;
        fraction = f;
        return previous;
      }
    }
    first = false;
    sum += scene->GetDelayTime();
    if (time < sum + tolerance) return page;
    previous = page;
  }
  return previous;
}

// --- archive -------------------------------------------------------------------------------------

void CPageList::Serialize(CArchive& ar) {
  CEntity::Serialize(ar);
  if (ar.IsStoring()) {
    ar.WriteInt32(static_cast<uint32_t>(m_pages.size()));
    for (const CPlandrixPage* page : m_pages) ar.WriteObject(page);
    // Written even when null, since reading takes one more reference after the pages.
    ar.WriteObject(m_selected);
    return;
  }
  int32_t count = 0;
  ar.ReadInt32(count);
  // Refused before the cast to 64 bits, where -1 would become the largest value and the added 1
  // would wrap it to 0.
  if (count < 0) kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kGeneric, ar.GetFilePath().c_str());
  // Every reference takes at least two bytes, and the selected one follows.
  ar.CheckReadCount(static_cast<uint64_t>(count) + 1, 2);
  for (int32_t i = 0; i < count; ++i) {
    // Null references are skipped, so the list may end up shorter than the count.
    if (CPlandrixPage* page = CPlandrixPage::ReadRef(ar)) Insert(page, -1);
  }
  m_selected = CPlandrixPage::ReadRef(ar);
}

// --- validity ------------------------------------------------------------------------------------

int32_t CPageList::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CPageList", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&] {
        int32_t result = kValid;
        const kestor_ustring name = GetDisplayName();
        for (auto i = GetCount() - 1; i >= 0; --i) {
          CPlandrixPage* page = m_pages[static_cast<std::size_t>(i)];
          // A null or foreign entry ends the check at once, since the page methods below could not
          // be called on it.
          if (page == nullptr || !page->IsKindOf(&CPlandrixPage::s_runtimeClass)) {
            AppendValidityProblem("The scene %d for %s is not valid\n", i, name.c_str());
            if (page != nullptr) SetValidityResult(page, kSeverelyBroken, cache);
            // Spelled as int32_t so that every return of the lambda deduces the same type as
            // `result`.
            return int32_t{kSeverelyBroken};
          }
          // Without a cache the scenes are checked for their kind only; with one, a true answer
          // from the merge ends the walk early.
          if (cache != nullptr && MergeChildValidity(page->CheckValidity(mode, cache), result)) return result;
        }
        if (m_selected != nullptr) {
          if (!m_selected->IsKindOf(&CPlandrixPage::s_runtimeClass)) {
            AppendValidityProblem("The selected scene for %s is not valid", name.c_str());
            AppendValidityText(kestor_ustring("\n"));
            SetValidityResult(m_selected, kSeverelyBroken, cache);
            return int32_t{kSeverelyBroken};
          }
          if (cache != nullptr && MergeChildValidity(m_selected->CheckValidity(mode, cache), result)) return result;
        }
        return result;
      });
}
