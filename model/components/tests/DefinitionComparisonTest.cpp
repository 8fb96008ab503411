/*
 * Compares pairs of definitions element by element through WriteComparisonReport. Each test puts
 * its definitions into the list of one root, fills them with polygons or placements, and asks
 * whether the elements of the one called have counterparts in the one passed. The flag asks for a
 * text as well, which stays empty when all match.
 */
#include "ComponentTestSupport.h"
#include "Edge.h"
#include "Face.h"
#include "Vertex.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace definition_comparison_test {

using namespace entity_test;
using namespace component_test;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;

CPoint3d P(double x, double y, double z = 0) { return {x, y, z}; }

// A closed polygon in the plane z = 0, counter-clockwise about +z, with its face.
void Polygon(CComponent& holder, const std::vector<CPoint3d>& corners) {
  // Neighbouring edges share one vertex object per corner, and the modulo closes the loop: with
  // four corners the last edge runs from corner 3 back to corner 0. The face comes last because it
  // is built from the finished edges.
  std::vector<CVertex*> vertices;
  for (const CPoint3d& p : corners) vertices.push_back(new CVertex(p));
  std::vector<CEdge*> edges;
  for (size_t i = 0; i < vertices.size(); ++i) {
    edges.push_back(new CEdge(vertices[i], vertices[(i + 1) % vertices.size()], false));
    holder.Add(edges.back());
  }
  holder.Add(new CFace(static_cast<int32_t>(edges.size()), edges.data(), CPlane3d(0, 0, 1, 0)));
}

class DefinitionComparisonTest : public EntityTest {
 protected:
  // Runs before each test body, so the polygons added straight to a holder are not recorded.
  DefinitionComparisonTest() { DisableUndoRecording(); }
  CComponentDefinition* Definition(const char* name) {
    CComponentDefinition* definition = MakeDefinition(name);
    root->GetDefinitionList()->Add(definition);
    return definition;
  }
  static std::string Text(const kestor_ustring& text) { return Utf8(text); }

  Owned<CComponent> root{new CComponent};
};

TEST_F(DefinitionComparisonTest, EqualGeometryDrawnInAnotherOrderMatches) {
  CComponentDefinition* a = Definition("A");
  CComponentDefinition* b = Definition("B");
  Polygon(*a, {P(0, 0), P(4, 0), P(4, 3), P(0, 3)});
  // Another first corner, and positions off by less than the tolerance.
  Polygon(*b, {P(4.0004, 3), P(0, 3), P(0, 0.0003), P(4, 0)});
  kestor_ustring text;
  EXPECT_TRUE(a->WriteComparisonReport(b, false, text));
  EXPECT_TRUE(a->WriteComparisonReport(b, true, text));
  EXPECT_TRUE(text.IsEmpty());
  // A has a counterpart for every element of its own in a larger B.
  Polygon(*b, {P(10, 0), P(11, 0), P(11, 1)});
  // The comparison has a direction. B now holds seven edges and two faces against A's four and
  // one, so A still finds all its counterparts while B's triangle finds none.
  EXPECT_TRUE(a->WriteComparisonReport(b, false, text));
  EXPECT_FALSE(b->WriteComparisonReport(a, false, text));
  EXPECT_TRUE(text.IsEmpty()) << "no report asked";
}

TEST_F(DefinitionComparisonTest, TheReportListsEveryMismatchAndCountsThem) {
  CComponentDefinition* a = Definition("A");
  CComponentDefinition* b = Definition("B");
  Polygon(*a, {P(0, 0), P(4, 0), P(4, 3), P(0, 3)});
  Polygon(*b, {P(0, 0), P(4, 0), P(4, 3.5), P(0, 3)});  // one corner moved
  kestor_ustring text;
  EXPECT_FALSE(a->WriteComparisonReport(b, false, text));
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_FALSE(a->WriteComparisonReport(b, true, text));
  const std::string report = Text(text);
  // A reverse search limited to position 0 can match only at the start, so this checks the
  // report's prefix.
  EXPECT_EQ(report.rfind("The following elements in component 'A' have no\n corresponding element in component 'B'\n", 0), 0u)
      << report;
  // Two edges end at the moved corner; the other two border a face whose loop runs elsewhere.
  EXPECT_NE(report.find("    2 non-matching vertices\n"), std::string::npos) << report;
  EXPECT_NE(report.find("    1 non-matching faces (edges or loops)\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("non-matching edges"), std::string::npos) << report;
  EXPECT_EQ(report.substr(report.size() - 2), "\n\n");
  // Element lines are indented by three spaces and the count lines by four. A hit whose next
  // character is another space is therefore a count line and is skipped.
  size_t listed = 0;
  for (size_t at = report.find("\n   "); at != std::string::npos; at = report.find("\n   ", at + 1)) {
    if (report[at + 4] != ' ') ++listed;
  }
  EXPECT_EQ(listed, 5u) << "four edges and the face\n" << report;
}

TEST_F(DefinitionComparisonTest, PlacementsMatchByTransformationAndByComparingTheirDefinitions) {
  CComponentDefinition* a = Definition("A");
  CComponentDefinition* b = Definition("B");
  CComponentDefinition* chair = Definition("Chair");
  CComponentDefinition* sameChair = Definition("Chair#1");
  Polygon(*chair, {P(0, 0), P(1, 0), P(1, 1)});
  // The same triangle as Chair, started from its last corner. Name and corner order differ, so the
  // placements can match only through the content of their definitions.
  Polygon(*sameChair, {P(1, 1), P(0, 0), P(1, 0)});
  const CTransformation3d at = CTransformation3d::Translation(CVector3d(2, 0, 0));
  Place(chair, *a)->SetTransform(at);
  Place(sameChair, *b)->SetTransform(at);
  kestor_ustring text;
  EXPECT_TRUE(a->WriteComparisonReport(b, true, text));
  EXPECT_TRUE(text.IsEmpty());

  // This second chair has a definition that matches, but nothing in B stands at x = 5, so the
  // transformation alone makes it the one mismatch.
  Place(chair, *a)->SetTransform(CTransformation3d::Translation(CVector3d(5, 0, 0)));
  EXPECT_FALSE(a->WriteComparisonReport(b, false, text));
  EXPECT_FALSE(a->WriteComparisonReport(b, true, text));
  EXPECT_NE(Text(text).find("    1 non-matching instances/groups\n"), std::string::npos) << Text(text);
}

}  // namespace definition_comparison_test
