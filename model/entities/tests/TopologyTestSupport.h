#pragma once
// Doubles of the topology classes that vertices and edges call: edge uses in a partner ring, loops,
// faces and curves (registered under the real class names).

#include "Arc3d.h"
#include "DrawingTestSupport.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "Face.h"
#include "Loop.h"
#include "EntitySet.h"
#include "EntityTestSupport.h"
#include "TopologyInterfaces.h"
#include "Vertex.h"

#include <vector>

namespace entity_test {

// A curve over a chain of edges the test lists in order; it erases itself with its last reference.
class CCurve : public CCurveBase {
  PD_DECLARE_PERSISTENT_CLASS(CCurve)

 public:
  void AddEdgeReference() override { ++count; }
  void RemoveEdgeReference() override {
    if (count > 0) --count;
    if (count == 0) {
      UndoRecordingSuspendScope suspend;
      Erase();
    }
  }
  int32_t GetEdgeCount() const override { return count; }
  void SetEdgeCount(int32_t n) override { count = n; }
  void BreakAtVertex(CVertex* vertex, CEdge*, CEdge*) override { breaks.push_back(vertex); }
  CVertex* GetStartVertex() const override { return startVertex; }
  CVertex* GetEndVertex() const override { return endVertex; }
  CEdge* GetStartEdge() const override { return startEdge; }
  CEdge* GetEndEdge() const override { return endEdge; }
  int32_t GetEdges(std::vector<CEdge*>& out) const override {
    out.insert(out.end(), edges.begin(), edges.end());
    return static_cast<int32_t>(edges.size());
  }
  void CollectEdgesFrom(CVertex*, CEntitySet& out) const override {
    for (CEdge* edge : edges) out.Insert(edge);
  }
  void ResetEnds(CEdge* edge) override { resetFrom = edge; }
  int32_t RebuildEnds(CEdge* start, int32_t n) override {
    rebuiltFrom.push_back(start);
    startEdge = edges.empty() ? nullptr : edges.front();
    endEdge = edges.empty() ? nullptr : edges.back();
    return static_cast<int32_t>(edges.size()) == n ? n : -1;
  }
  void UpdateGeometry(bool, bool) override { ++geometryUpdates; }
  uint32_t GetDirectionOfEdge(const CEdge*) const override { return 2; }
  bool IsCircularArc() const override { return arc != nullptr; }
  const kestor::geometry::CArc3d* GetArc() const override { return arc; }
  bool GetPolygonFlag() const override { return polygon; }
  void SetPolygonFlag(bool on) override { polygon = on; }
  int32_t GetClassId() const override { return arc != nullptr ? kClassArcCurve : kClassCurve; }

  int32_t count = 0;
  std::vector<CEdge*> edges;
  std::vector<CVertex*> breaks;
  std::vector<CEdge*> rebuiltFrom;
  CVertex* startVertex = nullptr;
  CVertex* endVertex = nullptr;
  CEdge* startEdge = nullptr;
  CEdge* endEdge = nullptr;
  CEdge* resetFrom = nullptr;
  const kestor::geometry::CArc3d* arc = nullptr;
  bool polygon = false;
  int geometryUpdates = 0;
};

inline kestor::geometry::CPoint3d P(double x, double y, double z = 0) { return {x, y, z}; }

}  // namespace entity_test
