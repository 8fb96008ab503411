/*
 * Merges the definition list of one component into another's and checks what becomes of
 * placements, annotations and names. A definition whose GUID is already in the target gives way to
 * the one there: its placements are relinked, and annotation targets move to the matching
 * geometry. The others join the target's list but also remain in the source's, so each test
 * empties the source list before both roots are erased.
 */
#include "ComponentTestSupport.h"
#include "Edge.h"
#include "ExplodeTestSupport.h"
#include "Face.h"
#include "Vertex.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace definition_merge_test {

using component_test::MakeDefinition;
using component_test::Place;
using entity_test::EraseNow;
using entity_test::Erased;
using explode_test::TestText;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::utils::kestor_ustring;

class DefinitionMergeTest : public entity_test::EntityTest {
 protected:
  DefinitionMergeTest() { DisableUndoRecording(); }
};

// Definitions of their own GUIDs.
CComponentDefinition* Definition(const char* name) {
  CComponentDefinition* definition = MakeDefinition(name);
  // A fresh GUID keeps two definitions of the same name from being taken for one another.
  definition->RegenerateGuid();
  return definition;
}

// The unit square face with its edges; `extra` adds a loose edge off the square.
CFace* AddSquare(CComponentDefinition& definition, std::vector<CEdge*>& edges, bool extra) {
  // The corners run counter-clockwise about +z, in keeping with the face's plane. Edges 0 to 3
  // bound the square, and the loose edge, when asked for, is at index 4.
  std::vector<CVertex*> corners{new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(1, 0, 0)),
                                new CVertex(CPoint3d(1, 1, 0)), new CVertex(CPoint3d(0, 1, 0))};
  for (size_t i = 0; i < corners.size(); ++i) {
    edges.push_back(new CEdge(corners[i], corners[(i + 1) % corners.size()], false));
    definition.Add(edges.back());
  }
  auto* face = new CFace(4, edges.data(), CPlane3d(0, 0, 1, 0));
  definition.Add(face);
  if (extra) {
    edges.push_back(new CEdge(new CVertex(CPoint3d(5, 5, 0)), new CVertex(CPoint3d(6, 5, 0)), false));
    definition.Add(edges.back());
  }
  return face;
}

TEST_F(DefinitionMergeTest, ADefinitionAlreadyHereHandsOverItsPlacementsAndAnnotationsFollowToItsTwin) {
  std::unique_ptr<CComponent, Erased> target(new CComponent);
  std::unique_ptr<CComponent, Erased> source(new CComponent);
  CComponentDefinition* kept = Definition("Door");
  std::vector<CEdge*> keptEdges;
  CFace* keptFace = AddSquare(*kept, keptEdges, false);
  target->GetDefinitionList()->Add(kept);
  Place(kept, *target);

  CComponentDefinition* twin = Definition("Door");
  // The shared GUID, not the shared name, makes this the twin of the kept door. Its extra edge
  // means the two are not equal in geometry.
  twin->SetGuid(kept->GetGuid());
  std::vector<CEdge*> twinEdges;
  CFace* twinFace = AddSquare(*twin, twinEdges, true);
  // Has its own GUID, so it must move over, but its name clashes with "Door" when case is ignored.
  CComponentDefinition* fresh = Definition("door");
  source->GetDefinitionList()->Add(twin);
  source->GetDefinitionList()->Add(fresh);
  CComponentInstance* moved = Place(twin, *source);

  auto* label = new TestText;
  // One target for each outcome: an edge and a face that have counterparts in the kept door, and
  // the loose edge, which has none.
  label->targets = {twinEdges[2], twinFace, twinEdges[4]};
  source->Add(label);
  auto* inside = new TestText;
  inside->targets = {twinEdges[1]};
  fresh->Add(inside);

  target->GetDefinitionList()->MergeDefinitionsFrom(*source, true);

  EXPECT_EQ(moved->GetDefinition(), kept);
  // The kept door's own placement plus the one taken over from the twin.
  EXPECT_EQ(kept->GetInstanceCount(), 2u);
  ASSERT_EQ(label->targets.size(), 3u);
  EXPECT_EQ(label->targets[0], keptEdges[2]) << "the edge at the same place " << label->targets[0]->GetDisplayName().ToUtf8() << " " << keptEdges[2]->GetDisplayName().ToUtf8();
  EXPECT_EQ(label->targets[1], keptFace);
  EXPECT_EQ(label->targets[2], nullptr) << "an entity without a twin leaves the annotation attached to none";
  EXPECT_EQ(inside->targets[0], keptEdges[1]) << "the annotations of the definitions that move follow too";

  // The new definition joins under a name that is unique here; the merged one left the source's list.
  const std::vector<CComponentDefinitionBase*>& here = target->GetDefinitionList()->GetDefinitions();
  ASSERT_EQ(here.size(), 2u);
  EXPECT_EQ(here[1], fresh);
  EXPECT_EQ(fresh->GetName(), kestor_ustring::FromUtf8("door#1"));
  EXPECT_EQ(fresh->GetParent(), target->GetDefinitionList());
  // The moved definition is still listed here although its parent is now the target's list.
  // Emptying the source list leaves it to the target alone.
  EXPECT_EQ(source->GetDefinitionList()->GetDefinitions(), std::vector<CComponentDefinitionBase*>{fresh});
  source->GetDefinitionList()->RemoveAll();
}

TEST_F(DefinitionMergeTest, WithoutSharedGuidsEveryDefinitionMovesAndKeepsItsNameWhenAsked) {
  // Null GUIDs (a damaged file's) are not shared: neither definition may replace the other.
  for (bool nullGuids : {false, true}) {
    SCOPED_TRACE(nullGuids);
    std::unique_ptr<CComponent, Erased> target(new CComponent);
    std::unique_ptr<CComponent, Erased> source(new CComponent);
    // MakeDefinition alone leaves the GUID null, which gives the second round its case of two
    // equal null GUIDs.
    CComponentDefinition* here = nullGuids ? MakeDefinition("Window") : Definition("Window");
    target->GetDefinitionList()->Add(here);
    CComponentDefinition* other = nullGuids ? MakeDefinition("Window") : Definition("Window");
    ASSERT_EQ(kestor::utils::IsNullGuid(other->GetGuid()), nullGuids);
    source->GetDefinitionList()->Add(other);
    // With false the name is left alone, so the target ends up with two definitions called
    // "Window"; the merge above passed true and got "door#1".
    target->GetDefinitionList()->MergeDefinitionsFrom(*source, false);
    EXPECT_EQ(other->GetName(), kestor_ustring::FromUtf8("Window"));
    EXPECT_TRUE(target->GetDefinitionList()->Contains(other));
    EXPECT_TRUE(target->GetDefinitionList()->Contains(here));
    EXPECT_EQ(source->GetDefinitionList()->GetCount(), 1);
    source->GetDefinitionList()->RemoveAll();
  }
}

}  // namespace definition_merge_test
