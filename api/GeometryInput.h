#pragma once
// The geometry input behind PDGeometryInputRef and the loop input behind PDLoopInputRef: plain
// records over vertex indices, filled by the builder functions and read by PDEntitiesFill (and by
// the face family, which makes the edges of one loop input over vertices it already has).
//
// A model of a million faces goes through here, so the records are flat: a face record names its
// loops, a loop is a run of a shared array of vertex indices with the parallel run of the
// loop-edge list, and the two material placements a face may carry sit in a table of their own.

#include "Point3d.h"
#include "Vector3d.h"
#include "plandrix/PDGeometryInput.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

class CComponent;
class CEdge;
class CLayerBase;
class CMaterial;
class CVertex;

namespace plandrix::pdapi {

inline constexpr uint32_t kNoRecord = 0xFFFFFFFFu;

// 24 bytes.
struct InputEdgeProperties {
  CMaterial* material = nullptr;
  CLayerBase* layer = nullptr;
  bool hidden = false;
  bool soft = false;
  bool smooth = false;
};

class LoopInput {
 public:
  // 2 when not new and not closing, 17 when closed; nothing changes then.
  PDResult AddVertexIndex(uint64_t index);
  // 8 for a position not below the count.
  PDResult AddCurve(uint64_t first, uint64_t last);
  // Null for a position not below the count.
  InputEdgeProperties* EdgeAt(uint64_t position) noexcept;

  const std::vector<uint64_t>& VertexIndices() const noexcept { return m_vertices; }
  const std::vector<InputEdgeProperties>& EdgeProperties() const noexcept { return m_properties; }
  const std::vector<std::vector<uint64_t>>& Curves() const noexcept { return m_curves; }
  bool IsClosed() const noexcept { return m_closed; }

 private:
  bool Holds(uint64_t index) const;

  std::vector<uint64_t> m_vertices;
  std::vector<InputEdgeProperties> m_properties;
  std::vector<std::vector<uint64_t>> m_curves;
  // Filled once the loop is long enough for a scan to cost more than a lookup.
  std::unordered_set<uint64_t> m_index;
  bool m_closed = false;
};

// 40 bytes: the two vertex indices in the order of the edge's first appearance.
struct InputEdgeRecord {
  uint64_t first;
  uint64_t second;
  InputEdgeProperties properties;
};

// A run of one of the input's shared arrays.
struct InputRun {
  uint64_t start = 0;
  uint64_t count = 0;
};

struct InputArcRecord {
  InputRun edges;  // in arcEdges, along the arc
  kestor::geometry::CPoint3d start, end, center;
  kestor::geometry::CVector3d normal;
  kestor::geometry::CVector3d xAxis{1, 0, 0};
  kestor::geometry::CVector3d yAxis{0, 1, 0};
  double sweep = 6.283185307179586;
  double radius = 1.0;
};

// 16 bytes: the vertex indices of a loop in loopVertices and, at the same positions, the edge
// records of its edges in loopEdges; the face's next hole.
struct InputLoopRecord {
  uint64_t start = 0;
  uint32_t count = 0;
  uint32_t nextInner = kNoRecord;
};

// 32 bytes.
struct InputFaceRecord {
  CLayerBase* layer = nullptr;
  uint32_t outer = kNoRecord;
  uint32_t firstInner = kNoRecord;
  uint32_t lastInner = kNoRecord;
  uint32_t front = kNoRecord;  // in placements; none: no material
  uint32_t back = kNoRecord;
  bool hidden = false;
  bool reverse = false;
};

class GeometryInput {
 public:
  // --- building ----------------------------------------------------------------------------------
  // The record of the unordered pair, made when new; an entry naming it goes to `target` (the
  // edge list or the loop-edge list). Answers the record.
  uint32_t FindOrAddEdge(uint64_t a, uint64_t b, std::vector<uint32_t>& target);
  // The curve over the records of the entries at `positions` of `source`; an entry naming it
  // goes to `target`. False, with nothing made, for no positions or one not below the source's
  // length.
  bool AddCurve(const uint64_t* positions, std::size_t count, const std::vector<uint32_t>& source,
                std::vector<uint32_t>& target);
  // 8 for an index not below the vertex count or no segments, 18 for an arc that is not valid;
  // nothing changes then.
  PDResult AddArc(uint64_t start, uint64_t end, const kestor::geometry::CPoint3d& center,
                  const kestor::geometry::CVector3d& normal, uint64_t segments, uint32_t& arc, uint32_t& firstEdge);
  // Copies the loop's edges and curves in; answers the loop record.
  uint32_t AddLoop(const LoopInput& loop);
  void AddFace(const LoopInput& outer);
  void AddInnerLoop(uint32_t face, const LoopInput& loop);
  void SetPlacement(uint32_t face, bool front, const PDMaterialPlacement& placement);

  // --- reading -----------------------------------------------------------------------------------
  std::vector<kestor::geometry::CPoint3d> vertices;
  std::vector<InputFaceRecord> faces;
  std::vector<uint32_t> edgeList;     // edge records
  std::vector<uint32_t> curveList;    // curve records
  std::vector<uint32_t> arcList;      // arc records
  std::vector<uint32_t> loopEdges;    // edge records, one per loop edge
  std::vector<uint32_t> loopCurves;   // curve records
  std::vector<InputEdgeRecord> edgeRecords;
  std::vector<InputRun> curveRecords;  // runs of curveEdges
  std::vector<InputArcRecord> arcRecords;
  std::vector<uint32_t> curveEdges;    // edge records of the curves, each curve in its order
  std::vector<uint32_t> arcEdges;      // edge records of the arcs
  std::vector<InputLoopRecord> loops;
  std::vector<uint64_t> loopVertices;
  std::vector<PDMaterialPlacement> placements;

 private:
  // Open addressing over record numbers, at most half full; a slot holds the record + 1 (0 free).
  struct RecordTable {
    std::vector<uint32_t> slots;
  };
  uint32_t FindOrAddCurve(std::vector<uint32_t>& edges);

  RecordTable m_edgeTable;
  std::vector<uint64_t> m_edgeHashes;
  RecordTable m_curveTable;
  std::vector<uint64_t> m_curveHashes;
};

// The plane, axes, sweep and radius of the arc about `center` from `start` counter-clockwise
// about `normal` to the direction of `end` (a full turn when the two coincide). False when the
// arc is not valid: the centre on either point, a zero normal, a normal along the start direction
// or an end direction out of the plane.
struct ArcFrame {
  kestor::geometry::CVector3d normal, xAxis, yAxis;  // unit
  double sweep = 0;
  double radius = 0;
};
bool MakeArcFrame(const kestor::geometry::CPoint3d& center, const kestor::geometry::CPoint3d& start,
                  const kestor::geometry::CPoint3d& end, kestor::geometry::CVector3d normal, ArcFrame& frame);

// The edges of one loop input over given vertices, one per loop position (`vertices[k]` stands
// for position k): the edge from position k to k + 1 is found between the two vertices or made
// and added to `container` (when given) with loop edge k's properties, and each curve run of the
// loop becomes a curve over its edges. `edges` gets the made or found edges in loop order, null
// where the two vertices are one. Materials and layers join the container's model.
void MakeLoopEdges(const LoopInput& loop, const std::vector<CVertex*>& vertices, CComponent* container,
                   std::vector<CEdge*>& edges);

// The hash of a face key (the sorted outline and the layer): the CRC-32 of its bytes. A seam for
// the tests, which force two outlines onto one hash; null puts the CRC back.
using FaceKeyHash = uint32_t (*)(const unsigned char* bytes, std::size_t length);
void SetFaceKeyHash(FaceKeyHash hash) noexcept;

}  // namespace plandrix::pdapi
