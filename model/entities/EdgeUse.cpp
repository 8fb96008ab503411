#include "EdgeUse.h"

#include "Archive.h"
#include "EntityRecord.h"
#include "EntitySet.h"
#include "Exception.h"
#include "Loop.h"
#include "Tolerance.h"
#include "Validity.h"
#include "ValidityRun.h"
#include "VersionMap.h"
#include "Vertex.h"

#include <algorithm>
#include <utility>

using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

PD_IMPLEMENT_PERSISTENT_CLASS(CEdgeUse, CEntity, kestor::mfc::VersionableSchema(1))
PD_IMPLEMENT_POOLED_ALLOCATION(CEdgeUse)

// The check run's mark sits in the padding after the reversal flag.
static_assert(sizeof(CEdgeUse) == sizeof(CEdgeUseBase) + 5 * sizeof(void*) + sizeof(int32_t) + sizeof(uint32_t));

namespace {
CEdgeUse* ToEdgeUse(CEdgeUseBase* use) { return static_cast<CEdgeUse*>(use); }

// Single-threaded by contract: the innermost open batch.
CEdgeUseLinkBatch* g_openLinkBatch = nullptr;
}  // namespace

// --- batched links while reading -----------------------------------------------------------------

CEdgeUseLinkBatch::CEdgeUseLinkBatch(const CLoopBase* loop) : m_outer(g_openLinkBatch) {
  // What an outer batch holds goes first: the rings come out in reading order.
  FlushOpen();
  // A recording operation or a listener would see the changes in another order, and either may throw.
  m_loop = CEntity::ReadChangesAreQuiet() ? loop : nullptr;
  if (m_loop != nullptr) {
    m_loopClass = LoopRuntimeClass();
    m_loopObject = m_loop;
  }
  g_openLinkBatch = this;
}

CEdgeUseLinkBatch::~CEdgeUseLinkBatch() {
  // Also when the reading ends early: every use read is linked, as it would be one by one.
  Flush();
  g_openLinkBatch = m_outer;
}

void CEdgeUseLinkBatch::FlushOpen() {
  if (g_openLinkBatch != nullptr && g_openLinkBatch->m_count != 0) g_openLinkBatch->Flush();
}

void CEdgeUseLinkBatch::Flush() {
  const std::size_t count = std::exchange(m_count, 0);
  // The edges were asked for as the uses came; now the rings' first uses and the start vertices,
  // then the links.
  for (std::size_t i = 0; i < count; ++i) {
    const CEdge* edge = m_uses[i]->m_edge;
    __builtin_prefetch(edge->GetFirstEdgeUse());
    __builtin_prefetch(m_uses[i]->m_reversed ? edge->GetEndVertex() : edge->GetStartVertex());
  }
  if (count == 0) return;
  const bool quiet = CEntity::ReadChangesAreQuiet();
  for (std::size_t i = 0; i < count; ++i) m_uses[i]->LinkNow(quiet);
}

CEdgeUse::CEdgeUse() = default;

CEdgeUse::CEdgeUse(CEdge* edge, bool reversed, CEdgeUse* insertAfter, CLoopBase* loop)
    : m_edge(edge), m_loop(loop), m_reversed(reversed) {
  if (insertAfter != nullptr) {
    m_previous = insertAfter;
    m_next = insertAfter->m_next != nullptr ? insertAfter->m_next : insertAfter;
    insertAfter->SetChanged();
    insertAfter->m_next = this;
    m_next->SetChanged();
    m_next->m_previous = this;
  }
  LinkToEdge();
  if (loop != nullptr && loop->GetFirstEdgeUse() == nullptr) loop->SetFirstEdgeUse(this);
}

CEdgeUse::CEdgeUse(const CEdgeUse& other)
    : CEdgeUseBase(other),
      m_edge(other.m_edge),
      m_loop(other.m_loop),
      m_previous(other.m_previous),
      m_next(other.m_next),
      m_partner(other.m_partner),
      m_reversed(other.m_reversed) {}

CEntity* CEdgeUse::Clone() const { return new CEdgeUse(*this); }
int32_t CEdgeUse::GetClassId() const { return kClassEdgeUse; }

bool CEdgeUse::MatchesLoopOf(const CEdgeUse& other) const {
  // A damaged ring may not close: the walk is bounded like every loop walk.
  const auto* loop = kestor::mfc::DynamicDowncast<CLoop>(m_loop);
  const int64_t limit = loop != nullptr ? loop->GetCountLimit() : 10000;
  const CEdgeUse* mine = this;
  const CEdgeUse* theirs = &other;
  for (int64_t steps = 0; steps <= limit; ++steps) {
    const CVertex* a = mine->GetEndVertex();
    const CVertex* b = theirs->GetEndVertex();
    if (a == nullptr || b == nullptr || !a->GetPosition().IsEqual(b->GetPosition(), kestor::geometry::LengthTolerance)) {
      return false;
    }
    mine = mine->GetNext();
    theirs = theirs->GetNext();
    if (mine == nullptr || theirs == nullptr) return false;
    if (mine == this) return true;
  }
  return false;
}

bool CEdgeUse::IsEffectivelyReversed() const {
  const CFaceBase* face = GetFace();
  return m_reversed != (face != nullptr && face->GetSecondFlag());
}

CEntity* CEdgeUse::GetParent() const {
  if (CEntity* own = CEntity::GetParent()) return own;
  if (m_edge != nullptr && m_edge->GetParent() != nullptr) return m_edge->GetParent();
  return m_loop != nullptr ? m_loop->GetParent() : nullptr;
}

// --- partner ring --------------------------------------------------------------------------------

void CEdgeUse::LinkToEdge() {
  CEdgeUseLinkBatch::FlushOpen();
  LinkNow(false);
}

void CEdgeUse::LinkNow(bool quiet) {
  if (m_edge == nullptr) return;
  CEdgeUseBase* first = m_edge->GetFirstEdgeUse();
  if (first == nullptr) {
    m_partner = this;
    if (quiet) {
      m_edge->SetFirstEdgeUseQuietly(this);
    } else {
      m_edge->SetFirstEdgeUse(this);
    }
    return;
  }
  // Every use of a ring is a CEdgeUse: its partner is read without the virtual call.
  CEdgeUse* last = ToEdgeUse(first);
  for (uint32_t steps = 0; steps < CEdge::kMaxRingWalk; ++steps) {
    CEdgeUseBase* partner = last->m_partner;
    if (partner == first || partner == nullptr) break;
    last = ToEdgeUse(partner);
  }
  m_partner = first;
  if (quiet) {
    NoteQuietChange();
  } else {
    last->SetChanged();
  }
  last->m_partner = this;
}

void CEdgeUse::UnlinkFromEdge() {
  CEdgeUseLinkBatch::FlushOpen();
  if (m_partner != this && m_partner != nullptr) {
    CEdgeUseBase* before = m_partner;
    for (uint32_t steps = 0; before->GetPartner() != this && before->GetPartner() != nullptr && steps < CEdge::kMaxRingWalk;
         ++steps) {
      before = before->GetPartner();
    }
    if (before->GetPartner() == this) {
      before->SetChanged();
      ToEdgeUse(before)->m_partner = m_partner;
    }
    if (m_edge != nullptr && m_edge->GetFirstEdgeUse() == this) m_edge->SetFirstEdgeUse(m_partner);
  } else if (m_edge != nullptr && m_edge->GetFirstEdgeUse() == this) {
    m_edge->SetFirstEdgeUse(nullptr);
  }
  m_partner = this;
}

// --- setters -------------------------------------------------------------------------------------

void CEdgeUse::SetEdge(CEdge* edge, bool reversed) {
  if (edge == m_edge) return;
  SetChanged();
  if (m_edge != nullptr) UnlinkFromEdge();
  m_edge = edge;
  m_reversed = reversed;
  if (edge != nullptr) LinkToEdge();
}

void CEdgeUse::SetLoop(CLoopBase* loop) {
  SetChanged();
  m_loop = loop;
}

void CEdgeUse::SetNext(CEdgeUse* use) {
  SetChanged();
  m_next = use;
}

void CEdgeUse::SetPrevious(CEdgeUse* use) {
  SetChanged();
  m_previous = use;
}

void CEdgeUse::SetPartner(CEdgeUse* use) {
  SetChanged();
  m_partner = use;
}

void CEdgeUse::SetReversed(bool reversed) {
  SetChanged();
  m_reversed = reversed;
}

CEnumEdgeUse* CEdgeUse::NewPartnerEnumerator() const { return new CEnumEdgeUsePartners(*this); }

CEdgeUse* CEdgeUse::InsertSplitUse(CEdge* newEdge) {
  SetChanged();
  CEdgeUse* added = m_reversed ? new CEdgeUse(newEdge, true, m_previous, m_loop) : new CEdgeUse(newEdge, false, this, m_loop);
  if (m_loop != nullptr) {
    if (const CFaceBase* face = m_loop->GetFace()) m_loop->UpdateConvexity(face->GetPlane().Normal(), false);
  }
  return added;
}

// --- entity slots --------------------------------------------------------------------------------

bool CEdgeUse::Erase() {
  SetChanged();
  if (m_previous != nullptr && m_next != nullptr) {
    m_previous->SetChanged();
    m_previous->m_next = m_next;
    m_next->SetChanged();
    m_next->m_previous = m_previous;
  }
  if (m_loop != nullptr && m_loop->GetFirstEdgeUse() == this) {
    m_loop->SetFirstEdgeUse(m_previous != this ? m_previous : nullptr);
  }
  m_previous = m_next = this;
  UnlinkFromEdge();
  return CEntity::Erase();
}

bool CEdgeUse::GatherRelated(CEntitySet& set) {
  // Iterative along the ring: a ring of a million uses must not recurse a million deep.
  CEdgeUse* use = this;
  bool added = false;
  for (uint32_t steps = 0; use != nullptr && steps < CEdge::kMaxRingWalk; ++steps) {
    if (!use->CEntity::GatherRelated(set)) break;
    added = true;
    if (use->m_edge != nullptr) use->m_edge->GatherRelated(set);
    use = use->m_next;
  }
  return added;
}

void CEdgeUse::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  if (auto* use = kestor::mfc::DynamicDowncast<CEdgeUse>(&other)) {
    std::swap(m_edge, use->m_edge);
    std::swap(m_reversed, use->m_reversed);
    std::swap(m_loop, use->m_loop);
    std::swap(m_previous, use->m_previous);
    std::swap(m_next, use->m_next);
    std::swap(m_partner, use->m_partner);
  }
  m_normalIndex = 0;
}

void CEdgeUse::Serialize(CArchive& archive) {
  SerializeEntityFields(archive);
  if (archive.IsStoring()) {
    archive.WriteObject(m_edge);
    archive.WriteBool(m_reversed);
    archive.WriteObject(m_loop);
    return;
  }
  const int32_t version = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  m_edge = static_cast<CEdge*>(archive.ReadObject(&CEdge::s_runtimeClass));
  archive.ReadBool(m_reversed);
  CEdgeUseLinkBatch* const batch = g_openLinkBatch;
  // The loop whose ring is being read asked for the loop class once for all its uses.
  const kestor::mfc::CRuntimeClass* loopClass = batch != nullptr && batch->m_loop != nullptr ? batch->m_loopClass : LoopRuntimeClass();
  kestor::mfc::CObject* loop = archive.ReadObject(loopClass != nullptr ? loopClass : &CEntity::s_runtimeClass);
  // The reading loop and a loop's own class are known without the search through the class tree.
  if (batch != nullptr && loop != nullptr && loop == batch->m_loopObject) {
    m_loop = const_cast<CLoopBase*>(batch->m_loop);
  } else {
    m_loop = loop == nullptr                                     ? nullptr
             : loop->HasRecordOf<CLoop>() ? static_cast<CLoop*>(loop)
                                                                 : dynamic_cast<CLoopBase*>(loop);
    if (loop != nullptr && m_loop == nullptr) {
      kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kBadClass, archive.GetFilePath().c_str());
    }
  }
  if (version == 0) {
    auto* previous = static_cast<CEdgeUse*>(archive.ReadObject(&s_runtimeClass));
    auto* next = static_cast<CEdgeUse*>(archive.ReadObject(&s_runtimeClass));
    m_previous = previous != nullptr ? previous : this;
    m_next = next != nullptr ? next : this;
  }
  m_partner = this;
  if (batch != nullptr && batch->m_loop != nullptr && batch->m_loop == m_loop && m_edge != nullptr) {
    if (batch->m_count == CEdgeUseLinkBatch::kCapacity) batch->Flush();
    __builtin_prefetch(m_edge);
    batch->m_uses[batch->m_count++] = this;
    return;
  }
  LinkToEdge();
}

// --- validity ------------------------------------------------------------------------------------

int32_t CEdgeUse::CheckValidity(int32_t mode, ValidityCache* cache) {
  // A use's own tests (its class and the classes of what it points at) are asked by its loop,
  // both neighbours, its partner and its edge. In a run that repairs nothing they run once: a
  // check without a cache is only those tests, and a check with one then only asks the uses it
  // reaches.
  if (IsValiditySkipped()) return kValid;
  const uint32_t mark = CurrentUncachedValidityRunMark(mode);
  if (cache == nullptr) {
    if (PassedOwnTestsIn(mark)) return kValid;
    if (PassesOwnTests(mode)) {
      KeepOwnTestsMark(mode, mark);
      return kValid;
    }
  }
  return CheckValidityUnmarked(mode, cache, mark);
}

void CEdgeUse::KeepOwnTestsMark(int32_t mode, uint32_t mark) {
  // The current mark, once taken, is the one KeepUncachedValidityRunMark answers.
  const uint32_t kept = mark != 0 && validity_run_detail::TheRun().markTaken ? mark : KeepUncachedValidityRunMark(mode);
  m_validRunMark = kept & ((1u << kValidityRunMarkBits) - 1);
}

int32_t CEdgeUse::CheckUncached(CEdgeUseBase* use, int32_t mode, uint32_t mark) {
  if (use->HasRecordOf<CEdgeUse>()) {
    auto* own = static_cast<CEdgeUse*>(use);
    if (own->PassesOwnTests(mode)) {
      own->KeepOwnTestsMark(mode, mark);
      return kValid;
    }
  }
  return use->CheckValidity(mode, nullptr);
}

bool CEdgeUse::PassesOwnTests(int32_t mode) const noexcept {
  const auto isUse = [](const CEdgeUseBase* use) { return use != nullptr && use->IsKindOf<CEdgeUse>(); };
  if (!IsKindOf<CEdgeUse>() || GetAttributeContainer() != nullptr ||
      (mode != kValidityReportForSave && (GetEntityId() <= 0 || IsDestroyed()))) {
    return false;
  }
  if (m_edge == nullptr || !m_edge->IsKindOf<CEdge>()) return false;
  const kestor::mfc::CRuntimeClass* loopClass = LoopRuntimeClass();
  return m_loop != nullptr && loopClass != nullptr && m_loop->IsKindOf(loopClass) && isUse(m_previous) &&
         isUse(m_next) && isUse(m_partner);
}

// Apart from the answer above, which the uses ask of each other millions of times: this frame
// is not built for it. Flattened: the small tests it calls cost less than the calls.
[[gnu::noinline, gnu::flatten]] int32_t CEdgeUse::CheckValidityUnmarked(int32_t mode, ValidityCache* cache, uint32_t mark) {
  int32_t cached = kValid;
  if (validity_detail::LookUp(this, cache, cached)) return cached;
  const bool ownTestsPassed = PassedOwnTestsIn(mark);
  const size_t textBefore = GetValidityProblems().size();
  // Own tests that passed (in the run, or here at once) leave the checks of the neighbours and
  // of the partner, in the order of the full check.
  if (cache != nullptr && (ownTestsPassed ? GetAttributeContainer() == nullptr : PassesOwnTests(mode))) {
    int32_t result = kValid;
    try {
      if (!CheckNeighbourUses(mode, result, mark)) CheckPartnerUse(mode, result, mark);
    } catch (...) {
      return validity_detail::ReportUnknownError(this, cache);
    }
    if (result != kValid) return SetValidityResult(this, result, cache);
    if (!ownTestsPassed && GetValidityProblems().size() == textBefore) KeepOwnTestsMark(mode, mark);
    return kValid;
  }
  const int32_t result = CheckValidityOnce(mode, cache);
  // The full check may have stored results: the mark is asked again.
  if (result == kValid && !IsValiditySkipped() && GetValidityProblems().size() == textBefore) KeepOwnTestsMark(mode, 0);
  return result;
}

// Both are asked once the classes of the neighbours and of the partner passed (in this check or
// in the run that marked this use): a use marked in the run answers 0 without its check.
bool CEdgeUse::CheckNeighbourUses(int32_t mode, int32_t& result, uint32_t mark) {
  for (CEdgeUse* neighbour : {m_previous, m_next}) {
    if (neighbour == this || neighbour->PassedOwnTestsIn(mark)) continue;
    if (MergeChildValidity(CheckUncached(neighbour, mode, mark), result)) return true;
  }
  return false;
}

bool CEdgeUse::CheckPartnerUse(int32_t mode, int32_t& result, uint32_t mark) {
  if (m_partner == this) return false;
  // A neighbour's problem may have moved the run on.
  if (result != kValid) mark = CurrentUncachedValidityRunMark(mode);
  if (static_cast<const CEdgeUse*>(m_partner)->PassedOwnTestsIn(mark)) return false;
  return MergeChildValidity(CheckUncached(m_partner, mode, mark), result);
}

int32_t CEdgeUse::CheckValidityOnce(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CEdgeUse", cache, false, [&] { return CheckEntityTests(mode, cache); },
      [&]() -> int32_t {
        const auto broken = [&](const char* line, const CEntity* culprit) {
          AppendValidityProblem(line, GetDisplayName().c_str());
          if (culprit != nullptr) SetValidityResult(culprit, kSeverelyBroken, cache);
          return kSeverelyBroken;
        };
        if (m_edge == nullptr || !m_edge->IsKindOf<CEdge>()) {
          return broken("The edge for %s is not valid\n", m_edge);
        }
        const kestor::mfc::CRuntimeClass* loopClass = LoopRuntimeClass();
        if (m_loop == nullptr || loopClass == nullptr || !m_loop->IsKindOf(loopClass)) {
          return broken("The loop for %s is not valid\n", m_loop);
        }
        for (CEdgeUse* neighbour : {m_previous, m_next}) {
          if (neighbour == nullptr || !neighbour->IsKindOf<CEdgeUse>()) {
            return broken("The previous or next edge use for %s is not valid\n", neighbour);
          }
        }
        int32_t result = kValid;
        if (cache != nullptr && CheckNeighbourUses(mode, result, CurrentUncachedValidityRunMark(mode))) return result;
        if (m_partner == nullptr || !m_partner->IsKindOf<CEdgeUse>()) {
          return broken("The partner for %s is not valid\n", m_partner);
        }
        if (cache != nullptr && CheckPartnerUse(mode, result, CurrentUncachedValidityRunMark(mode))) return result;
        return result;
      });
}

// --- enumerator and shared runs ------------------------------------------------------------------

bool CEnumEdgeUsePartners::Next(CEdgeUseBase*& use, bool) {
  if (m_cursor == nullptr || m_cursor == m_start) return false;
  use = m_cursor;
  m_cursor = m_cursor->GetPartner();
  return true;
}

int32_t CountSharedEdgeRun(CEdgeUse*& useA, CEdgeUse*& useB, CEdgeUse*& endA, CEdgeUse*& endB) {
  endA = useA;
  endB = useB;
  const bool opposite = useA->IsReversed() != useB->IsReversed();
  if (useA->GetNext() == useA) return 1;
  int32_t count = 1;
  const CEdgeUse* stopA = useA->GetNext();
  const CEdgeUse* stopB = opposite ? useB->GetPrevious() : useB->GetNext();
  bool reachedStop = false;
  while (useB != stopB) {
    CEdgeUse* candidateA = useA->GetPrevious();
    CEdgeUse* candidateB = opposite ? useB->GetNext() : useB->GetPrevious();
    if (candidateA->GetEdge() != candidateB->GetEdge()) break;
    useA = candidateA;
    useB = candidateB;
    ++count;
    if (useA == stopA) break;
  }
  reachedStop = useA == stopA || useB == stopB;
  if (reachedStop) return count;
  for (;;) {
    CEdgeUse* nextA = endA->GetNext();
    CEdgeUse* nextB = opposite ? endB->GetPrevious() : endB->GetNext();
    if (nextA->GetEdge() != nextB->GetEdge()) break;
    endA = nextA;
    endB = nextB;
    ++count;
    if (count > static_cast<int32_t>(CEdge::kMaxRingWalk)) break;
  }
  return count;
}

int32_t CEdgeUse::GetCommonRun(CEdgeUse*& a, CEdgeUse*& b, CEdgeUse*& endA, CEdgeUse*& endB) {
  endA = a;
  endB = b;
  if (a == nullptr || b == nullptr || a->m_edge == nullptr || a->m_edge != b->m_edge || a->m_reversed != b->m_reversed) {
    return 0;
  }
  const auto* loopA = dynamic_cast<const CLoop*>(a->m_loop);
  const auto* loopB = dynamic_cast<const CLoop*>(b->m_loop);
  if (loopA == nullptr || loopB == nullptr) return 0;
  const int32_t limit = std::min(loopA->GetNumEdgeUses(), loopB->GetNumEdgeUses());
  const auto same = [](const CEdgeUse* x, const CEdgeUse* y) {
    return x != nullptr && y != nullptr && x->m_edge == y->m_edge && x->m_reversed == y->m_reversed;
  };
  int32_t length = 1;
  CEdgeUse* const startA = a;
  while (length < limit && same(a->m_previous, b->m_previous) && a->m_previous != startA) {
    a = a->m_previous;
    b = b->m_previous;
    ++length;
  }
  while (length < limit && same(endA->m_next, endB->m_next) && endA->m_next != a) {
    endA = endA->m_next;
    endB = endB->m_next;
    ++length;
  }
  return length;
}
