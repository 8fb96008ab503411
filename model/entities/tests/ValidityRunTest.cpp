// The memory of a check run: an edge, a vertex or an edge use found valid is not checked again
// in the same run while nothing changes, and is checked afresh in every later run.
//
// The damage below marks the entity destroyed, which changes no generation: only the run's own
// mark keeps the earlier answer from standing.

#include "TopologyTestSupport.h"
#include "ValidityRun.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace validity_run_test {

using namespace entity_test;

class ValidityRunTest : public EntityTest {
 protected:
  ValidityRunTest() {
    DisableUndoRecording();
    for (int i = 0; i < 4; ++i) corners.push_back(new CVertex(P(i % 3 == 0 ? 0 : 1, i < 2 ? 0 : 1)));
    for (int i = 0; i < 4; ++i) edges.push_back(new CEdge(corners[i], corners[(i + 1) % 4], false));
    for (CEdge* edge : edges) uses.push_back(new CEdgeUse(edge, false, uses.empty() ? nullptr : uses.back(), &loop));
  }
  ~ValidityRunTest() override {
    for (CEdge* edge : edges) edge->Erase();
  }

 public:
  // The unit square's corners, its edges and their uses in one loop.
  std::vector<CVertex*> corners;
  std::vector<CEdge*> edges;
  CLoop loop;
  std::vector<CEdgeUse*> uses;
};

TEST_F(ValidityRunTest, AnEntityFoundValidIsCheckedAgainInTheNextRunAndAfterAChange) {
  struct Case {
    const char* name;
    std::function<CEntity*(ValidityRunTest&)> damaged;
    // The check that reaches the damaged entity.
    std::function<int32_t(ValidityRunTest&, ValidityCache*)> check;
  };
  const std::vector<Case> cases = {
      {"use checked without a cache", [](ValidityRunTest& t) { return t.uses[1]; },
       [](ValidityRunTest& t, ValidityCache*) { return t.uses[1]->CheckValidity(kValidityReport, nullptr); }},
      {"use checked through its edge", [](ValidityRunTest& t) { return t.uses[1]; },
       [](ValidityRunTest& t, ValidityCache* cache) { return t.edges[1]->CheckValidity(kValidityReport, cache); }},
      {"neighbour of a use checked through its edge", [](ValidityRunTest& t) { return t.uses[2]; },
       [](ValidityRunTest& t, ValidityCache* cache) { return t.edges[1]->CheckValidity(kValidityReport, cache); }},
      {"edge", [](ValidityRunTest& t) { return t.edges[1]; },
       [](ValidityRunTest& t, ValidityCache* cache) { return t.edges[1]->CheckValidity(kValidityReport, cache); }},
      {"vertex checked through its edge", [](ValidityRunTest& t) { return t.corners[1]; },
       [](ValidityRunTest& t, ValidityCache* cache) { return t.edges[0]->CheckValidity(kValidityReport, cache); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEntity* damaged = c.damaged(*this);
    {
      ValidityCache cache;
      ValidityRunScope run(kValidityReport, &cache);
      EXPECT_EQ(c.check(*this, &cache), kValid);
      EXPECT_EQ(c.check(*this, &cache), kValid);
    }
    damaged->SetDestroyed();
    ClearValidityProblems();
    {
      ValidityCache cache;
      ValidityRunScope run(kValidityReport, &cache);
      EXPECT_EQ(c.check(*this, &cache), kInvalid);
    }
    EXPECT_NE(Problems().find("destroyed (1)"), std::string::npos) << Problems();
    damaged->ClearDestroyed();

    // Within one run: a change, or a result cached for anything, forgets what was found valid.
    for (bool byChange : {true, false}) {
      ValidityCache cache;
      ValidityRunScope run(kValidityReport, &cache);
      EXPECT_EQ(c.check(*this, &cache), kValid);
      damaged->SetDestroyed();
      if (byChange) {
        corners[3]->SetChanged();
      } else {
        cache[&loop] = kRepairable;
      }
      ClearValidityProblems();
      EXPECT_EQ(c.check(*this, &cache), kInvalid);
      EXPECT_NE(Problems().find("destroyed (1)"), std::string::npos) << Problems();
      damaged->ClearDestroyed();
    }
  }
}

// A valid result stored for an entity that had none (a persistent-id pass meeting a vertex
// again) keeps what was found valid; a problem stored for anything does not.
TEST_F(ValidityRunTest, AValidResultStoredKeepsWhatWasFoundValid) {
  ValidityCache cache;
  ValidityRunScope run(kValidityReport, &cache);
  EXPECT_EQ(edges[1]->CheckValidity(kValidityReport, &cache), kValid);
  edges[1]->SetDestroyed();
  SetValidityResult(corners[3], kValid, &cache);
  EXPECT_EQ(edges[1]->CheckValidity(kValidityReport, &cache), kValid) << "not checked again";
  EXPECT_EQ(Problems(), "");
  SetValidityResult(&loop, kRepairable, &cache);
  EXPECT_EQ(edges[1]->CheckValidity(kValidityReport, &cache), kInvalid);
  EXPECT_NE(Problems().find("destroyed (1)"), std::string::npos) << Problems();
  edges[1]->ClearDestroyed();
}

// A use whose own tests passed is still answered from the cache of a check that has it.
TEST_F(ValidityRunTest, ACachedResultStandsForAUseKnownValid) {
  ValidityCache cache;
  ValidityRunScope run(kValidityReport, &cache);
  EXPECT_EQ(uses[1]->CheckValidity(kValidityReport, nullptr), kValid);
  ValidityCache other;
  other[uses[1]] = kRepairable;
  EXPECT_EQ(uses[1]->CheckValidity(kValidityReport, &other), kRepairable);
  EXPECT_EQ(uses[1]->CheckValidity(kValidityReport, &cache), kValid);
}

// A valid result settled for an entity met again stands as a stored one would: in a vertex it
// answers that cache alone, yields to a result stored later, survives the run marks of the edge
// checks and goes with clear(); anything else settles in the map.
TEST_F(ValidityRunTest, ASettledValidResultAnswersAsAStoredOne) {
  CVertex* vertex = corners[1];
  vertex->SetDestroyed();
  ValidityCache cache;
  ValidityCache other;
  SettleValidityResult(vertex, cache);
  SettleValidityResult(&loop, cache);
  EXPECT_EQ(cache.size(), 1u) << "only the loop is in the map";
  EXPECT_EQ(cache.count(&loop), 1u);
  EXPECT_TRUE(HoldsValidityResult(vertex, cache));
  EXPECT_FALSE(HoldsValidityResult(vertex, other));
  {
    ValidityRunScope run(kValidityReport, &cache);
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(vertex->CheckValidity(kValidityReport, &cache), kValid);
      EXPECT_EQ(edges[0]->CheckValidity(kValidityReport, &cache), kValid);
      EXPECT_EQ(edges[1]->CheckValidity(kValidityReport, &cache), kValid);
      corners[3]->SetChanged();
    }
    EXPECT_EQ(Problems(), "");
  }
  EXPECT_EQ(vertex->CheckValidity(kValidityReport, &other), kInvalid);
  ClearValidityProblems();
  SetValidityResult(vertex, kRepairable, &cache);
  EXPECT_EQ(vertex->CheckValidity(kValidityReport, &cache), kRepairable);
  cache.erase(vertex);
  EXPECT_EQ(vertex->CheckValidity(kValidityReport, &cache), kValid) << "erase takes only the map's entry";
  cache.clear();
  EXPECT_FALSE(HoldsValidityResult(vertex, cache));
  EXPECT_EQ(vertex->CheckValidity(kValidityReport, &cache), kInvalid);
  EXPECT_NE(Problems().find("destroyed (1)"), std::string::npos) << Problems();
  vertex->ClearDestroyed();
}

}  // namespace validity_run_test
