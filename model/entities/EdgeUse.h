#pragma once
// CEdgeUse: one traversal of an edge by one loop of a face. Each use sits in two rings: the
// doubly linked ring of its loop and the singly linked partner ring of all uses of its edge. It
// owns nothing and lives and dies with its loop.

#include "Edge.h"
#include "SlabPool.h"
#include "TopologyInterfaces.h"

#include <cstddef>
#include <cstdint>

class CVertex;

class CEdgeUse;

// While a loop reads its list of uses, the uses it reads join their edges' partner rings at the
// end of the list (or of a run of kCapacity), in the order they were read, instead of one by one:
// the edges and their rings are asked for ahead, so that the links, and the face's convexity test
// after them, meet them in the cache. Only while no operation records and nobody listens to the
// changes, and only for the uses of the scope's loop; any other link, unlink or loop read links
// the waiting uses first, so that every ring comes out as the reading one by one makes it.
class CEdgeUseLinkBatch {
 public:
  explicit CEdgeUseLinkBatch(const CLoopBase* loop);
  ~CEdgeUseLinkBatch();
  CEdgeUseLinkBatch(const CEdgeUseLinkBatch&) = delete;
  CEdgeUseLinkBatch& operator=(const CEdgeUseLinkBatch&) = delete;

 private:
  friend class CEdgeUse;
  static constexpr std::size_t kCapacity = 64;
  // Links the waiting uses of the open batch, if any.
  static void FlushOpen();
  void Flush();

  const CLoopBase* m_loop;  // null: the batch links nothing late
  // With a loop: the loop class its uses' records name, and the loop as the archive hands it out.
  const kestor::mfc::CRuntimeClass* m_loopClass = nullptr;
  const kestor::mfc::CObject* m_loopObject = nullptr;
  CEdgeUseLinkBatch* m_outer;
  std::size_t m_count = 0;
  CEdgeUse* m_uses[kCapacity];
};

class CEdgeUse : public CEdgeUseBase {
  PD_DECLARE_PERSISTENT_CLASS(CEdgeUse)
  PD_DECLARE_POOLED_ALLOCATION(CEdgeUse)

 public:
  // Alone in both rings, without edge or loop.
  CEdgeUse();
  // Inserted after `insertAfter` in its ring (alone without one), linked into the edge's partner
  // ring before the edge's first use, and made the loop's first use when the loop has none.
  CEdgeUse(CEdge* edge, bool reversed, CEdgeUse* insertAfter, CLoopBase* loop);
  // The same links as the source; links nothing.
  CEdgeUse(const CEdgeUse& other);

  void Serialize(kestor::mfc::CArchive& archive) override;
  // Leaves both rings closed without it; the loop's first use moves to the previous use.
  bool Erase() override;
  // The whole loop ring with its edges.
  bool GatherRelated(CEntitySet& set) override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  // Its own parent, else the edge's, else the loop's.
  CEntity* GetParent() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;
  // Whether the use's own tests passed in the check run of this uncached run mark
  // (CurrentUncachedValidityRunMark): a check without a cache then answers 0 at once.
  bool PassedOwnTestsIn(uint32_t mark) const noexcept { return mark != 0 && m_validRunMark == mark; }

  CEdge* GetEdge() const override { return m_edge; }
  CEdgeUseBase* GetPartner() const override { return m_partner; }
  CLoopBase* GetLoop() const override { return m_loop; }
  CFaceBase* GetFace() const override { return m_loop != nullptr ? m_loop->GetFace() : nullptr; }

  bool IsReversed() const noexcept { return m_reversed; }
  CEdgeUse* GetNext() const noexcept { return m_next; }
  CEdgeUse* GetPrevious() const noexcept { return m_previous; }
  CEdgeUse* GetPartnerUse() const noexcept { return static_cast<CEdgeUse*>(m_partner); }
  // Inline: every walk of a loop asks them per use. A use without an edge has neither.
  CVertex* GetStartVertex() const noexcept {
    if (m_edge == nullptr) return nullptr;
    return m_reversed ? m_edge->GetEndVertex() : m_edge->GetStartVertex();
  }
  CVertex* GetEndVertex() const noexcept {
    if (m_edge == nullptr) return nullptr;
    return m_reversed ? m_edge->GetStartVertex() : m_edge->GetEndVertex();
  }
  // The direction as seen from the face's current front side.
  bool IsEffectivelyReversed() const;
  int32_t GetVertexNormalIndex() const noexcept { return m_normalIndex; }
  void SetVertexNormalIndex(int32_t index) noexcept { m_normalIndex = index; }

  // Each marks the use changed first.
  void SetEdge(CEdge* edge, bool reversed);
  void SetLoop(CLoopBase* loop);
  void SetNext(CEdgeUse* use);
  void SetPrevious(CEdgeUse* use);
  // SetNext and SetPrevious while CEntity::ReadChangesAreQuiet (a loop's reading).
  void SetNextQuietly(CEdgeUse* use) noexcept {
    NoteQuietChange();
    m_next = use;
  }
  void SetPreviousQuietly(CEdgeUse* use) noexcept {
    NoteQuietChange();
    m_previous = use;
  }
  void SetPartner(CEdgeUse* use);
  void SetReversed(bool reversed);

  CEnumEdgeUse* NewPartnerEnumerator() const;
  // After an edge is split: a new use of `newEdge` beside this one, keeping the ring connected.
  CEdgeUse* InsertSplitUse(CEdge* newEdge);
  // Walked on from this use and from the other together, every end vertex lies within the
  // tolerance of the other's until this loop closes.
  bool MatchesLoopOf(const CEdgeUse& other) const;
  // `a` and `b` use one edge the same way in two loops: the run of consecutive edges both loops
  // share through it, used the same way, at most the shorter loop. On return `a` and `b` are the
  // first uses of the run in their loops and `endA`, `endB` the last; answers its length (0 when
  // the two do not use one edge the same way).
  static int32_t GetCommonRun(CEdgeUse*& a, CEdgeUse*& b, CEdgeUse*& endA, CEdgeUse*& endB);

 private:
  int32_t CheckValidityOnce(int32_t mode, ValidityCache* cache);
  // The tests CheckValidityOnce makes without a cache (the entity's among them, in their inline
  // form), as one test that reports nothing: true only when each passes. The check then needs
  // none of its frame: it appends nothing and answers 0.
  bool PassesOwnTests(int32_t mode) const noexcept;
  // After own tests that passed and appended nothing: the mark of the run, as the frame keeps it.
  // `mark` is CurrentUncachedValidityRunMark as asked since the last change, or 0 to ask again.
  void KeepOwnTestsMark(int32_t mode, uint32_t mark);
  // use->CheckValidity(mode, nullptr) for a use of a check's ring whose mark is not `mark` (as
  // above): own tests that pass answer without the virtual call and the frame.
  static int32_t CheckUncached(CEdgeUseBase* use, int32_t mode, uint32_t mark);
  // CheckValidity past the answer of a run mark that holds; `mark` as above.
  int32_t CheckValidityUnmarked(int32_t mode, ValidityCache* cache, uint32_t mark);
  // What a check with a cache adds to the use's own tests: the checks without a cache of its
  // neighbours and of its partner, merged into `result`; true when that result is final.
  bool CheckNeighbourUses(int32_t mode, int32_t& result, uint32_t mark);
  bool CheckPartnerUse(int32_t mode, int32_t& result, uint32_t mark);
  friend class CEdgeUseLinkBatch;
  void LinkToEdge();
  // The link itself, with no batch waiting before it; `quiet` as CEntity::ReadChangesAreQuiet
  // answered.
  [[gnu::always_inline]] inline void LinkNow(bool quiet);
  void UnlinkFromEdge();

  CEdge* m_edge = nullptr;
  CLoopBase* m_loop = nullptr;
  CEdgeUse* m_previous = this;
  CEdgeUse* m_next = this;
  CEdgeUseBase* m_partner = this;
  int32_t m_normalIndex = 0;
  bool m_reversed = false;
  // The check run that found the use valid when checked without a cache (ValidityRun.h), in the
  // padding after the flag; never copied.
  uint32_t m_validRunMark : 24 = 0;
};

// The other uses of the start use's edge, in partner-ring order.
class CEnumEdgeUsePartners final : public CEnumEdgeUse {
 public:
  explicit CEnumEdgeUsePartners(const CEdgeUse& start) : m_start(&start) { Reset(); }
  void Reset() override { m_cursor = m_start->GetPartner(); }
  bool Next(CEdgeUseBase*& use, bool forward) override;
  using CEnumEdgeUse::Next;

 private:
  const CEdgeUse* m_start;
  CEdgeUseBase* m_cursor = nullptr;
};

// The run of consecutive edges two loops share around the edge of `useA` and `useB`; the uses
// end at the backward end of the run and `endA`, `endB` at its forward end.
int32_t CountSharedEdgeRun(CEdgeUse*& useA, CEdgeUse*& useB, CEdgeUse*& endA, CEdgeUse*& endB);
