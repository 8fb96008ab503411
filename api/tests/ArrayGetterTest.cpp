// The array getters of the geometry families through the opened library, over one table of
// capacities (none, one fewer than the items, as many, more): each copies at most the capacity,
// reports the number copied, and by its family's rule nulls the slots after them up to the
// capacity (face lists, curve edges) or leaves them (loop and vertex lists, openings and their
// points).
#include <functional>
#include <string>
#include <vector>

#include "ValueTables.h"

namespace array_getter_test {

using namespace value_tables;

// What the slots hold after a call, one text per slot.
using Slots = std::vector<std::string>;
// Marks a slot the getter did not write. It cannot be mistaken for the other slot texts, which are
// "null", a decimal address or three comma-separated coordinates.
const std::string kUntouched = "untouched";

// One row of the test's table. Whatever a getter returns is turned into text by call, so a single
// loop can check references and points alike.
struct Getter {
  std::string name;
  // When true, the slots from the number copied up to the capacity must come back null. Slots
  // beyond the capacity must stay untouched in either case.
  bool nullsUnusedSlots;
  // Calls the getter with the capacity over `slots.size()` slots.
  std::function<PDResult(size_t capacity, Slots& slots, size_t* count)> call;
};

// References as slots: null, the untouched pattern, or the address.
template <class Ref, class Subject>
Getter References(std::string name, bool nulls, PDResult (*get)(Subject, size_t, Ref[], size_t*), Subject subject) {
  // The function pointer and the subject are captured by value, so the row stays usable after this
  // function returns.
  return {std::move(name), nulls, [get, subject](size_t capacity, Slots& slots, size_t* count) {
            // Only the address of this variable matters: it is non-null and belongs to no library
            // object, so a slot still holding it was not written.
            static int pattern = 0;
            std::vector<Ref> refs(slots.size(), Ref{&pattern});
            // The getter is told capacity, which may be smaller than the array behind it; a write
            // past the capacity then lands in a real slot and shows up in the comparison.
            const PDResult code = get(subject, capacity, refs.data(), count);
            for (size_t i = 0; i < slots.size(); ++i) {
              slots[i] = refs[i].ptr == nullptr ? "null" : refs[i].ptr == &pattern ? kUntouched
                                                                                   : std::to_string(reinterpret_cast<uintptr_t>(refs[i].ptr));
            }
            return code;
          }};
}

// std::to_string prints six decimals, so points that differ by less than that may compare as
// equal.
std::string Text(const PDPoint3D& p) {
  return std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z);
}

// Keeps the created objects in members so that TearDown releases them even when a failed ASSERT
// leaves the test early.
class ArrayGetterTest : public LibrarySuite {
 protected:
  void TearDown() override {
    for (PDFaceRef& face : faces) EXPECT_EQ(PD_VALUE_FUNCTION(PDFaceRelease)(&face), kOk);
    // The curve takes its edges with it.
    if (curve.ptr != nullptr) {
      EXPECT_EQ(PD_VALUE_FUNCTION(PDCurveRelease)(&curve), kOk);
    } else {
      // Reached only when no curve was made, in which case the edges are still separate objects to
      // release one by one.
      for (PDEdgeRef& edge : edges) EXPECT_EQ(PD_VALUE_FUNCTION(PDEdgeRelease)(&edge), kOk);
    }
    if (cutter.ptr != nullptr) {
      EXPECT_EQ(PD_VALUE_FUNCTION(PDComponentDefinitionRelease)(&cutter), kOk);
    }
  }
  // Makes a square in the plane z = 0 with one corner at (x, 0). The hole spans x + 1 to x + 2 and
  // y from 1 to 2, so a holed square needs a size above 2. EXPECT is used because ASSERT cannot
  // return from a function that yields a value.
  PDFaceRef Square(double x, double size, bool holed) {
    const std::vector<PDPoint3D> outer = {{x, 0, 0}, {x + size, 0, 0}, {x + size, size, 0}, {x, size, 0}};
    PDFaceRef face{nullptr};
    EXPECT_EQ(PD_VALUE_FUNCTION(PDFaceCreateSimple)(&face, outer.data(), 4), kOk);
    if (holed) {
      const std::vector<PDPoint3D> hole = {{x + 1, 1, 0}, {x + 2, 1, 0}, {x + 2, 2, 0}, {x + 1, 2, 0}};
      PDLoopInputRef loop{nullptr};
      EXPECT_EQ(PD_VALUE_FUNCTION(PDLoopInputCreate)(&loop), kOk);
      // The loop's indices refer to the hole array, not to the outer corners.
      for (size_t i = 0; i < 4; ++i) EXPECT_EQ(PD_VALUE_FUNCTION(PDLoopInputAddVertexIndex)(loop, i), kOk);
      EXPECT_EQ(PD_VALUE_FUNCTION(PDFaceAddInnerLoop)(face, hole.data(), &loop), kOk);
    }
    return face;
  }

  // Holds only the free-standing squares; those added to the definition's entities are not listed,
  // so TearDown does not release them separately.
  std::vector<PDFaceRef> faces;
  std::vector<PDEdgeRef> edges;
  PDCurveRef curve{nullptr};
  PDComponentDefinitionRef cutter{nullptr};
};

TEST_F(ArrayGetterTest, EveryGetterCopiesAtMostTheCapacityAndTreatsTheRestByItsFamilysRule) {
  const PDFaceRef holed = Square(0, 3, true);
  const PDFaceRef plain = Square(10, 3, false);
  // Recorded before the first ASSERT so that an early exit still releases both squares.
  faces = {holed, plain};
  PDLoopRef outer{nullptr};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDFaceGetOuterLoop)(holed, &outer), kOk);
  // One corner of a lone square: two edges, one face and one loop meet there, which gives the 2,
  // 1, 1 in the table of sizes.
  PDVertexRef corner[1] = {{nullptr}};
  size_t count = 0;
  ASSERT_EQ(PD_VALUE_FUNCTION(PDFaceGetVertices)(holed, 1, corner, &count), kOk);

  // Three free edges end to end, joined into one curve.
  const PDPoint3D chain[4] = {{0, 0, 5}, {1, 0, 5}, {2, 0, 5}, {3, 0, 5}};
  for (int i = 0; i < 3; ++i) {
    edges.push_back(PDEdgeRef{nullptr});
    ASSERT_EQ(PD_VALUE_FUNCTION(PDEdgeCreate)(&edges.back(), &chain[i], &chain[i + 1]), kOk);
  }
  ASSERT_EQ(PD_VALUE_FUNCTION(PDCurveCreateWithEdges)(&curve, edges.data(), edges.size()), kOk);

  // A definition whose two squares on its ground plane are openings.
  ASSERT_EQ(PD_VALUE_FUNCTION(PDComponentDefinitionCreate)(&cutter), kOk);
  PDComponentBehavior behavior{};
  // The current behaviour is read first so that writing it back changes just the two members set
  // below.
  ASSERT_EQ(PD_VALUE_FUNCTION(PDComponentDefinitionGetBehavior)(cutter, &behavior), kOk);
  behavior.cuts_opening = true;
  behavior.snap = 1;
  ASSERT_EQ(PD_VALUE_FUNCTION(PDComponentDefinitionSetBehavior)(cutter, &behavior), kOk);
  PDEntitiesRef inside{nullptr};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDComponentDefinitionGetEntities)(cutter, &inside), kOk);
  // The squares start at x = 20 and x = 30, so the first points of the two openings differ and can
  // identify them.
  const PDFaceRef cuts[2] = {Square(20, 1, false), Square(30, 1, false)};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDEntitiesAddFaces)(inside, 2, cuts), kOk);

  // Openings are made anew by each call: a slot shows its first point, and each is released.
  const Getter openings = {"PDComponentDefinitionGetOpenings", false, [&](size_t capacity, Slots& slots, size_t* n) {
                             static int pattern = 0;
                             std::vector<PDOpeningRef> refs(slots.size(), PDOpeningRef{&pattern});
                             const PDResult code =
                                 PD_VALUE_FUNCTION(PDComponentDefinitionGetOpenings)(cutter, capacity, refs.data(), n);
                             for (size_t i = 0; i < slots.size(); ++i) {
                               if (refs[i].ptr == &pattern) {
                                 slots[i] = kUntouched;
                                 continue;
                               }
                               // Addresses would differ from call to call here, so the comparison
                               // rests on coordinates instead.
                               PDPoint3D first{};
                               size_t one = 0;
                               EXPECT_EQ(PD_VALUE_FUNCTION(PDOpeningGetPoints)(refs[i], 1, &first, &one), kOk);
                               slots[i] = Text(first);
                               EXPECT_EQ(PD_VALUE_FUNCTION(PDOpeningRelease)(&refs[i]), kOk);
                             }
                             return code;
                           }};
  PDOpeningRef opening[1] = {{nullptr}};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDComponentDefinitionGetOpenings)(cutter, 1, opening, &count), kOk);
  ASSERT_EQ(count, 1u);
  const Getter points = {"PDOpeningGetPoints", false, [&](size_t capacity, Slots& slots, size_t* n) {
                           // The squares behind the openings lie between x = 20 and x = 31, so an
                           // x of -7 can only be the initial fill.
                           std::vector<PDPoint3D> read(slots.size(), PDPoint3D{-7, -7, -7});
                           const PDResult code = PD_VALUE_FUNCTION(PDOpeningGetPoints)(opening[0], capacity, read.data(), n);
                           for (size_t i = 0; i < slots.size(); ++i) slots[i] = read[i].x == -7 ? kUntouched : Text(read[i]);
                           return code;
                         }};

  const std::vector<Getter> getters = {
      References("PDFaceGetInnerLoops", true, PD_VALUE_FUNCTION(PDFaceGetInnerLoops), holed),
      References("PDFaceGetInnerLoops (none)", true, PD_VALUE_FUNCTION(PDFaceGetInnerLoops), plain),
      References("PDFaceGetEdges", true, PD_VALUE_FUNCTION(PDFaceGetEdges), holed),
      References("PDFaceGetEdgeUses", true, PD_VALUE_FUNCTION(PDFaceGetEdgeUses), holed),
      References("PDFaceGetVertices", true, PD_VALUE_FUNCTION(PDFaceGetVertices), holed),
      References("PDFaceGetOpenings (none)", false, PD_VALUE_FUNCTION(PDFaceGetOpenings), holed),
      References("PDLoopGetEdges", false, PD_VALUE_FUNCTION(PDLoopGetEdges), outer),
      References("PDLoopGetEdgeUses", false, PD_VALUE_FUNCTION(PDLoopGetEdgeUses), outer),
      References("PDLoopGetVertices", false, PD_VALUE_FUNCTION(PDLoopGetVertices), outer),
      References("PDVertexGetEdges", false, PD_VALUE_FUNCTION(PDVertexGetEdges), corner[0]),
      References("PDVertexGetFaces", false, PD_VALUE_FUNCTION(PDVertexGetFaces), corner[0]),
      References("PDVertexGetLoops", false, PD_VALUE_FUNCTION(PDVertexGetLoops), corner[0]),
      References("PDCurveGetEdges", true, PD_VALUE_FUNCTION(PDCurveGetEdges), curve),
      openings,
      points,
  };
  // Expected item counts, in the same order as getters; a new row needs an entry at the same
  // position. The holed square gives 8 edges, 4 outer and 4 around the hole, while its outer loop
  // alone gives 4.
  const std::vector<size_t> sizes = {1, 0, 8, 8, 8, 0, 4, 4, 4, 2, 1, 1, 3, 2, 4};
  ASSERT_EQ(getters.size(), sizes.size());
  for (size_t g = 0; g < getters.size(); ++g) {
    const Getter& getter = getters[g];
    const size_t n = sizes[g];
    // Everything the getter has, from a call with room to spare.
    Slots all(n + 2);
    // A value no row expects, so a getter that leaves its count unwritten fails the check, even
    // where the right answer is 0.
    size_t total = 99;
    ASSERT_EQ(getter.call(n + 2, all, &total), kOk) << getter.name;
    ASSERT_EQ(total, n) << getter.name;
    // With n = 0, n - 1 would wrap round to a huge size_t, hence the guard; the capacities are
    // then 0, 0, 0 and 2.
    for (size_t capacity : {size_t{0}, n > 0 ? n - 1 : 0, n, n + 2}) {
      SCOPED_TRACE(getter.name + ", capacity " + std::to_string(capacity));
      Slots slots(n + 2);
      count = 77;
      ASSERT_EQ(getter.call(capacity, slots, &count), kOk);
      const size_t copied = std::min(capacity, n);
      EXPECT_EQ(count, copied);
      // For the holed square's edges (n = 8), capacity 7 expects seven addresses and three
      // untouched slots, while capacity 10 expects eight addresses and two nulls.
      Slots expected(n + 2, kUntouched);
      for (size_t i = 0; i < copied; ++i) expected[i] = all[i];
      if (getter.nullsUnusedSlots) {
        for (size_t i = copied; i < capacity; ++i) expected[i] = "null";
      }
      EXPECT_EQ(slots, expected);
    }
  }
  EXPECT_EQ(PD_VALUE_FUNCTION(PDOpeningRelease)(&opening[0]), kOk);
}

}  // namespace array_getter_test
