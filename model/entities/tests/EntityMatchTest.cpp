/*
 * Checks the predicates that accept or reject an entity, and the iterator that passes on what a
 * predicate accepts. VectorIterator supplies entities in a fixed order, a CFilteredIterator wraps
 * it, and Walk drains the result for comparison. The predicates are also asked directly, through a
 * table that pairs each with an entity and the expected answer.
 */
#include "DrawingTestSupport.h"
#include "EntityMatch.h"
#include "EntitySet.h"
#include "Face.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace entity_match_test {

using namespace entity_test;

// Over a vector, in its order.
class VectorIterator final : public IEntityIterator {
 public:
  explicit VectorIterator(std::vector<CEntity*> entities) : m_entities(std::move(entities)) {}
  void Reset() override { m_next = 0; }
  // At the end it writes null and returns false without advancing, so further calls give the same
  // answer until Reset.
  bool Next(CEntity*& entity) override {
    entity = m_next < m_entities.size() ? m_entities[m_next++] : nullptr;
    return entity != nullptr;
  }

 private:
  std::vector<CEntity*> m_entities;
  std::size_t m_next = 0;
};

// Takes the iterator from where it stands, without a reset; once drained, it must have written
// null.
std::vector<CEntity*> Walk(IEntityIterator& iterator) {
  std::vector<CEntity*> seen;
  CEntity* entity = nullptr;
  while (iterator.Next(entity)) seen.push_back(entity);
  EXPECT_EQ(entity, nullptr);
  return seen;
}

using EntityMatchTest = EntityTest;

TEST_F(EntityMatchTest, FilteredIteratorYieldsWhatTheMatchAccepts) {
  std::array<ProbeEntity, 4> e;
  VectorIterator empty({});
  CFilteredIterator none(&empty, nullptr);
  // Starts out non-null, so that the false result cannot come from the initial value.
  CEntity* out = &e[0];
  EXPECT_FALSE(none.Next(out));

  // Order kept, and an empty set keeps everything.
  VectorIterator inner({&e[2], &e[0], &e[3], &e[1]});
  CFilteredIterator all(&inner, nullptr);
  EXPECT_EQ(Walk(all), (std::vector<CEntity*>{&e[2], &e[0], &e[3], &e[1]}));
  CEntitySet set;
  CNotInSetMatch notInEmpty(&set);
  CFilteredIterator kept(&inner, &notInEmpty);
  // The filtered iterators share one inner iterator, which the walk before has used up. Reset on
  // the outer one must reach it, or this walk would find nothing.
  kept.Reset();
  EXPECT_EQ(Walk(kept).size(), 4u);

  // The predicate refers to the set rather than to a snapshot, so these inserts change what the
  // existing filter lets through.
  set.Insert(&e[0]);
  set.Insert(&e[1]);
  kept.Reset();
  EXPECT_EQ(Walk(kept), (std::vector<CEntity*>{&e[2], &e[3]}));
  InSetMatch inSet(&set);
  CFilteredIterator taken(&inner, &inSet);
  taken.Reset();
  // The inner order is 2, 0, 3, 1, so the two members come out as 0 and then 1.
  EXPECT_EQ(Walk(taken), (std::vector<CEntity*>{&e[0], &e[1]}));
}

TEST_F(EntityMatchTest, Predicates) {
  DisableUndoRecording();
  CLayer layer;
  CLayer other;
  CDrawingElement onLayer;
  onLayer.SetLayer(&layer);
  CDrawingElement elsewhere;
  elsewhere.SetLayer(&other);
  ProbeEntity plain;
  ProbeEntity child;
  // Gives the parent predicate something to accept that is not itself a drawing element.
  child.SetParent(&onLayer);

  CMaterial red;
  CMaterial blue;
  CFace painted;
  painted.SetMaterial(&red);
  CFace bare;
  // Blue, the last entry, is the top of the stack and stands in where a face has no material of
  // its own.
  const MaterialStack stack{&red, &blue};

  LayerMatch byLayer(&layer);
  ParentMatch byParent(&onLayer);
  ExactTypeMatch drawingElementsOnly(&CDrawingElement::s_runtimeClass);
  FaceFrontMaterialMatch frontRed(&red, &stack);
  FaceFrontMaterialMatch frontBlue(&blue, &stack);
  FaceBackMaterialMatch backBlue(&blue, &stack);
  // The combined predicates take their parts by address, so the parts are declared first and
  // outlive them.
  AndMatch both(&byLayer, &drawingElementsOnly);
  OrMatch either(&byLayer, &byParent);
  NotMatch notOnLayer(&byLayer);
  // The name is printed when a case fails, since the shared loop would not tell which one it was.
  struct Case {
    const char* name;
    IEntityMatch* match;
    CEntity* entity;
    bool accepted;
  };
  const Case cases[] = {
      {"layer", &byLayer, &onLayer, true},
      {"other layer", &byLayer, &elsewhere, false},
      {"layer of no drawing element", &byLayer, &plain, false},
      {"parent", &byParent, &child, true},
      {"no parent", &byParent, &plain, false},
      {"exact type", &drawingElementsOnly, &onLayer, true},
      {"derived type", &drawingElementsOnly, &painted, false},
      {"own front material", &frontRed, &painted, true},
      {"front from the stack's top", &frontBlue, &bare, true},
      {"own material wins over the stack", &frontBlue, &painted, false},
      {"back from the stack's top", &backBlue, &painted, true},
      {"material of no face", &frontRed, &onLayer, false},
      {"and", &both, &onLayer, true},
      {"and, one fails", &both, &painted, false},
      {"or", &either, &child, true},
      {"or, neither", &either, &elsewhere, false},
      {"not", &notOnLayer, &elsewhere, true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.match->Matches(c.entity), c.accepted) << c.name;
  // The face lets go of the material before the locals go out of scope.
  painted.SetMaterial(nullptr);
}

}  // namespace entity_match_test
