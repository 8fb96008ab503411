// PDEntitiesFill: a geometry input made into vertices, edges, curves, arc curves and faces of one
// container in one undo operation, and the edges of one loop input over given vertices.
#include "ApiFrame.h"
#include "ArcCurve.h"
#include "Component.h"
#include "Curve.h"
#include "Edge.h"
#include "EntityRoutines.h"
#include "Face.h"
#include "FaceTextureCoords.h"
#include "GeometryInput.h"
#include "LayerBase.h"
#include "Loop.h"
#include "Material.h"
#include "MaterialManager.h"
#include "Octree.h"
#include "OperationScope.h"
#include "Plane3d.h"
#include "Tolerance.h"
#include "ValueConversion.h"
#include "Vertex.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

namespace plandrix::pdapi {

namespace entities_fill_detail {

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;

constexpr int32_t kFillOperation = 92;

uint32_t Crc32(const unsigned char* bytes, std::size_t length) {
  return static_cast<uint32_t>(crc32_z(0, bytes, length));
}

FaceKeyHash g_faceKeyHash = &Crc32;

// --- the shared steps ------------------------------------------------------------------------------

// The edge between the two vertices, found or made (and added to the container when there is
// one), given the properties; null when the vertices are missing or one.
CEdge* MakeOrReuseEdge(CVertex* a, CVertex* b, const InputEdgeProperties& properties, CComponent* container) {
  if (a == nullptr || b == nullptr || a == b) return nullptr;
  CEdge* edge = a->FindEdgeTo(b);
  const bool made = edge == nullptr;
  if (made) {
    edge = new CEdge(a, b, false);
    if (container != nullptr) container->AddEntity(edge);
  }
  edge->SetSmooth(properties.smooth);
  // A new edge is visible and hard: it takes both flags. An edge already made keeps a hidden or
  // soft flag an earlier use gave it.
  if (made || !properties.hidden) edge->SetHidden(properties.hidden);
  if (made || !properties.soft) edge->SetSoft(properties.soft);
  if (properties.material != nullptr) {
    AdoptElementMaterial(edge, properties.material);
    edge->SetMaterial(properties.material);
  }
  if (properties.layer != nullptr) {
    AdoptLayer(properties.layer, container, false);
    edge->SetLayer(properties.layer);
  }
  return edge;
}

// A curve made by `make` over the edges that exist of `edges` (in order; the first and the last
// are its ends, either may be missing); none when no edge exists. An edge takes the last curve
// that names it: the curve it leaves is dissolved, since it would keep counting an edge it no
// longer has and could end at it.
template <class Make>
CCurve* MakeCurveOver(const std::vector<CEdge*>& edges, Make&& make) {
  if (std::none_of(edges.begin(), edges.end(), [](const CEdge* edge) { return edge != nullptr; })) return nullptr;
  CCurve* curve = make();
  curve->SetStartEdge(edges.front());
  curve->SetEndEdge(edges.back());
  for (CEdge* edge : edges) {
    if (edge == nullptr || edge->GetCurve() == curve) continue;
    if (edge->GetCurve() != nullptr) edge->DetachFromCurve();
    edge->SetCurve(curve);
  }
  return curve;
}

// --- the fill --------------------------------------------------------------------------------------

// The edges of a curve or an arc follow one another through the input's vertex indices.
bool IsChain(const GeometryInput& input, const uint32_t* edges, uint64_t count) {
  if (count < 2) return true;
  const InputEdgeRecord& first = input.edgeRecords[edges[0]];
  const InputEdgeRecord& second = input.edgeRecords[edges[1]];
  uint64_t end = first.first;
  if (first.second == second.first || first.second == second.second) {
    end = first.second;
  } else if (first.first == second.first) {
    end = first.first;
  }
  for (uint64_t i = 1; i < count; ++i) {
    const InputEdgeRecord& edge = input.edgeRecords[edges[i]];
    if (edge.first == end) {
      end = edge.second;
    } else if (edge.second == end) {
      end = edge.first;
    } else {
      return false;
    }
  }
  return true;
}

bool IsLoopValid(const GeometryInput& input, const InputLoopRecord& loop) {
  if (loop.count < 3) return false;
  const uint64_t* indices = input.loopVertices.data() + loop.start;
  return std::all_of(indices, indices + loop.count, [&](uint64_t index) { return index < input.vertices.size(); });
}

bool IsPlacementValid(const GeometryInput& input, uint32_t placement) {
  if (placement == kNoRecord) return true;
  const PDMaterialPlacement& p = input.placements[placement];
  if (p.material.ptr == nullptr) return true;
  if (p.pin_count > 4) return false;
  for (std::size_t i = 0; i < p.pin_count; ++i) {
    if (p.pin_vertex_indices[i] >= input.vertices.size()) return false;
  }
  return true;
}

bool IsInputValid(const GeometryInput& input) {
  if (input.vertices.size() < 2) return false;
  for (const InputFaceRecord& face : input.faces) {
    if (!IsLoopValid(input, input.loops[face.outer])) return false;
    for (uint32_t inner = face.firstInner; inner != kNoRecord; inner = input.loops[inner].nextInner) {
      if (!IsLoopValid(input, input.loops[inner])) return false;
    }
    if (!IsPlacementValid(input, face.front) || !IsPlacementValid(input, face.back)) return false;
  }
  for (const InputRun& curve : input.curveRecords) {
    if (!IsChain(input, input.curveEdges.data() + curve.start, curve.count)) return false;
  }
  for (const InputArcRecord& arc : input.arcRecords) {
    if (!IsChain(input, input.arcEdges.data() + arc.edges.start, arc.edges.count)) return false;
  }
  return true;
}

// The edge records' properties with those of each curve's first edge spread over the curve's
// other edges, the curves first and the arcs after them; the input keeps its own.
std::vector<InputEdgeProperties> SpreadProperties(const GeometryInput& input) {
  std::vector<InputEdgeProperties> properties(input.edgeRecords.size());
  for (std::size_t i = 0; i < properties.size(); ++i) properties[i] = input.edgeRecords[i].properties;
  const auto spread = [&](const uint32_t* edges, uint64_t count) {
    for (uint64_t i = 1; i < count; ++i) properties[edges[i]] = properties[edges[0]];
  };
  for (const InputRun& curve : input.curveRecords) spread(input.curveEdges.data() + curve.start, curve.count);
  for (const InputArcRecord& arc : input.arcRecords) spread(input.arcEdges.data() + arc.edges.start, arc.edges.count);
  return properties;
}

// Faces made by this call by the hash of their key. The hash only finds candidates: a face is the
// same outline when its sorted points agree within the tolerance and its layer is the same.
class FaceTable {
 public:
  struct Entry {
    CFace* face;
    uint32_t record;
    uint32_t next;
  };

  // The first face of the hash, kNoRecord when none.
  uint32_t First(uint32_t hash) const noexcept {
    if (m_slots.empty()) return kNoRecord;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = Home(hash) & mask;; i = (i + 1) & mask) {
      if (m_slots[i].head == kNoRecord) return kNoRecord;
      if (m_slots[i].hash == hash) return m_slots[i].head;
    }
  }
  const Entry& At(uint32_t entry) const noexcept { return m_entries[entry]; }

  void Add(uint32_t hash, CFace* face, uint32_t record) {
    if ((m_used + 1) * 2 > m_slots.size()) Grow();
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = Home(hash) & mask;
    while (m_slots[i].head != kNoRecord && m_slots[i].hash != hash) i = (i + 1) & mask;
    Slot& slot = m_slots[i];
    if (slot.head == kNoRecord) ++m_used;
    m_entries.push_back(Entry{face, record, slot.head});
    slot.hash = hash;
    slot.head = static_cast<uint32_t>(m_entries.size() - 1);
  }

 private:
  struct Slot {
    uint32_t hash = 0;
    uint32_t head = kNoRecord;
  };
  static std::size_t Home(uint32_t hash) noexcept { return static_cast<std::size_t>(hash) * 0x9E3779B1u >> 7; }
  void Grow() {
    std::vector<Slot> old(std::max<std::size_t>(64, m_slots.size() * 2));
    old.swap(m_slots);
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old) {
      if (slot.head == kNoRecord) continue;
      std::size_t i = Home(slot.hash) & mask;
      while (m_slots[i].head != kNoRecord) i = (i + 1) & mask;
      m_slots[i] = slot;
    }
  }

  std::vector<Slot> m_slots;
  std::vector<Entry> m_entries;
  std::size_t m_used = 0;
};

class Filler {
 public:
  Filler(const GeometryInput& input, CComponent& container)
      : m_input(input), m_container(container), m_properties(SpreadProperties(input)) {}

  void Run(bool weld) {
    MakeVertices(weld);
    MakeEdges();
    MakeCurves();
    MakeFaces();
    EraseLooseVertices();
  }

 private:
  void MakeVertices(bool weld) {
    m_vertices.resize(m_input.vertices.size());
    if (weld) m_octree.emplace();
    for (std::size_t i = 0; i < m_vertices.size(); ++i) {
      m_vertices[i] = weld ? m_octree->FindOrAddVertex(m_input.vertices[i]) : new CVertex(m_input.vertices[i]);
    }
  }

  CVertex* VertexAt(uint64_t index) const noexcept {
    return index < m_vertices.size() ? m_vertices[index] : nullptr;
  }

  void MakeEdges() {
    m_edges.resize(m_input.edgeRecords.size());
    for (std::size_t i = 0; i < m_edges.size(); ++i) {
      const InputEdgeRecord& record = m_input.edgeRecords[i];
      m_edges[i] = MakeOrReuseEdge(VertexAt(record.first), VertexAt(record.second), m_properties[i], &m_container);
    }
  }

  std::vector<CEdge*> EdgesOf(const uint32_t* records, uint64_t count) const {
    std::vector<CEdge*> edges(count);
    for (uint64_t i = 0; i < count; ++i) edges[i] = m_edges[records[i]];
    return edges;
  }

  void MakeCurves() {
    for (const InputRun& run : m_input.curveRecords) {
      CCurve* curve = MakeCurveOver(EdgesOf(m_input.curveEdges.data() + run.start, run.count), [] { return new CCurve; });
      if (curve != nullptr) curve->SetFlag(true);
    }
    for (const InputArcRecord& arc : m_input.arcRecords) {
      MakeCurveOver(EdgesOf(m_input.arcEdges.data() + arc.edges.start, arc.edges.count), [&] {
        return new CArcCurve(arc.center, arc.xAxis * arc.radius, arc.normal, 0.0, arc.sweep);
      });
    }
  }

  // The input's own points of the loop, sorted as the face key lays them out.
  void SortedOutline(const InputLoopRecord& loop, std::vector<CPoint3d>& points) const {
    points.clear();
    for (uint32_t i = 0; i < loop.count; ++i) points.push_back(m_input.vertices[m_input.loopVertices[loop.start + i]]);
    // The comparison counts coordinates within the tolerance as equal, which is no strict order:
    // insertion and merge sorts stay inside the range whatever it answers. Most outlines are short
    // enough that sorting in place beats the merge sort's buffer.
    const auto less = [](const CPoint3d& a, const CPoint3d& b) { return a.LessThan(b); };
    if (points.size() > 16) {
      std::stable_sort(points.begin(), points.end(), less);
      return;
    }
    for (std::size_t i = 1; i < points.size(); ++i) {
      for (std::size_t j = i; j > 0 && less(points[j], points[j - 1]); --j) std::swap(points[j], points[j - 1]);
    }
  }

  uint32_t KeyHash(const std::vector<CPoint3d>& sorted, const CLayerBase* layer) {
    m_keyBytes.resize((sorted.size() * 3 + 1) * sizeof(double));
    unsigned char* out = m_keyBytes.data();
    const auto put = [&](double value) {
      std::memcpy(out, &value, sizeof value);
      out += sizeof value;
    };
    for (const CPoint3d& p : sorted) {
      put(p.x);
      put(p.y);
      put(p.z);
    }
    put(layer != nullptr ? static_cast<double>(layer->GetEntityId()) : 0.0);
    return g_faceKeyHash(m_keyBytes.data(), m_keyBytes.size());
  }

  // The face made earlier for the same outline and layer; null when none.
  CFace* FindSameOutline(uint32_t hash, const InputFaceRecord& face) {
    for (uint32_t entry = m_faces.First(hash); entry != kNoRecord; entry = m_faces.At(entry).next) {
      const FaceTable::Entry& candidate = m_faces.At(entry);
      const InputFaceRecord& other = m_input.faces[candidate.record];
      if (other.layer != face.layer) continue;
      SortedOutline(m_input.loops[other.outer], m_otherSorted);
      if (m_otherSorted.size() != m_sorted.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < m_sorted.size() && same; ++i) {
        same = !m_sorted[i].LessThan(m_otherSorted[i]) && !m_otherSorted[i].LessThan(m_sorted[i]);
      }
      if (same) return candidate.face;
    }
    return nullptr;
  }

  static CPlane3d FitPlane(const std::vector<CPoint3d>& points, std::size_t count) {
    CPlane3d plane(0, 0, 1, 0);
    plane.FitToPoints(points.data(), std::min(count, points.size()));
    return plane;
  }

  void ApplyPlacement(CFace& face, uint32_t placement, bool front) {
    if (placement == kNoRecord) return;
    const PDMaterialPlacement& p = m_input.placements[placement];
    auto* material = static_cast<CMaterial*>(EntityOf(p.material));
    if (material == nullptr || p.pin_count > 4) return;
    CMaterialManager* manager = ModelMaterialManager(face.GetModel());
    const auto setSide = [&] {
      if (front) {
        face.SetMaterial(material);
      } else {
        face.SetBackMaterial(material);
      }
    };
    if (p.pin_count == 0) {
      // Without pins only a solid colour has a placement.
      if (material->GetType() != kMaterialPlain) return;
      AdoptMaterial(material, manager);
      setSide();
      return;
    }
    CPoint3d points[4];
    kestor::geometry::CPoint2d uvs[4];
    for (std::size_t i = 0; i < p.pin_count; ++i) {
      points[i] = m_vertices[p.pin_vertex_indices[i]]->GetPosition();
      uvs[i] = ToCore(p.texture_points[i]);
    }
    AdoptMaterial(material, manager);
    if (!PositionMaterialOnFace(&face, material, front, static_cast<int32_t>(p.pin_count), points, uvs)) setSide();
  }

  // A second record of a face's outline dresses the face's other side when it lies in its plane.
  void DressOtherSide(CFace& face, const InputFaceRecord& record, const InputLoopRecord& outer) {
    m_points.clear();
    for (uint32_t i = 0; i < outer.count; ++i) {
      m_points.push_back(m_vertices[m_input.loopVertices[outer.start + i]]->GetPosition());
    }
    const CPlane3d plane = FitPlane(m_points, m_points.size());
    if (!(std::fabs(std::fabs(plane.Normal().Dot(face.GetNormal())) - 1.0) < kestor::geometry::LengthTolerance)) return;
    const bool hasFront = face.GetMaterial() != nullptr;
    const bool hasBack = face.GetBackMaterial() != nullptr;
    if (!hasFront && !hasBack) {
      ApplyPlacement(face, record.front, false);
      ApplyPlacement(face, record.back, true);
    } else if (hasFront && !hasBack) {
      ApplyPlacement(face, record.front, false);
    } else if (!hasFront && hasBack) {
      ApplyPlacement(face, record.back, true);
    }
  }

  void AddInnerLoops(CFace& face, const InputFaceRecord& record) {
    for (uint32_t inner = record.firstInner; inner != kNoRecord; inner = m_input.loops[inner].nextInner) {
      const InputLoopRecord& loop = m_input.loops[inner];
      m_loopEdges.clear();
      for (uint32_t i = 0; i < loop.count; ++i) {
        CEdge* edge = m_edges[m_input.loopEdges[loop.start + i]];
        if (edge == nullptr) continue;
        if (edge->GetParent() == nullptr) m_container.AddEntity(edge);
        m_loopEdges.push_back(edge);
      }
      // A hole of fewer than three edges (after welding or missing edges) bounds nothing.
      if (m_loopEdges.size() < 3) continue;
      face.AddInnerLoop(new CLoop(static_cast<int32_t>(m_loopEdges.size()), m_loopEdges.data(), face.GetNormal()));
    }
  }

  void MakeFace(uint32_t index) {
    const InputFaceRecord& record = m_input.faces[index];
    const InputLoopRecord& outer = m_input.loops[record.outer];
    SortedOutline(outer, m_sorted);
    const uint32_t hash = KeyHash(m_sorted, record.layer);
    if (CFace* same = FindSameOutline(hash, record)) {
      DressOtherSide(*same, record, outer);
      return;
    }
    m_points.clear();
    m_loopEdges.clear();
    const CVertex* previous = nullptr;
    for (uint32_t i = 0; i < outer.count; ++i) {
      const CVertex* vertex = m_vertices[m_input.loopVertices[outer.start + i]];
      if (vertex != previous) m_points.push_back(vertex->GetPosition());
      previous = vertex;
      if (CEdge* edge = m_edges[m_input.loopEdges[outer.start + i]]) m_loopEdges.push_back(edge);
    }
    if (m_loopEdges.empty()) return;
    const CPlane3d plane = FitPlane(m_points, m_loopEdges.size());
    // The face's own outer loop is the loop the edges make about the plane: without area, the
    // face goes again before anything holds it.
    auto* face = new CFace(static_cast<int32_t>(m_loopEdges.size()), m_loopEdges.data(), plane);
    const CLoop* loop = face->GetOuterLoop();
    if (loop == nullptr || !loop->HasNonZeroArea(plane.Normal())) {
      face->Erase();
      return;
    }
    face->SetHidden(record.hidden);
    m_container.AddEntity(face);
    m_faces.Add(hash, face, index);
    if (record.reverse) face->Reverse();
    AddInnerLoops(*face, record);
    if (record.layer != nullptr) {
      face->SetLayer(record.layer);
      AdoptLayer(record.layer, &m_container, true);
    }
    ApplyPlacement(*face, record.back, false);
    ApplyPlacement(*face, record.front, true);
  }

  void MakeFaces() {
    for (std::size_t i = 0; i < m_input.faces.size(); ++i) MakeFace(static_cast<uint32_t>(i));
  }

  // The vertices of this call that got no edge.
  void EraseLooseVertices() {
    if (m_octree) {
      m_octree->Clear(false);
      return;
    }
    for (CVertex* vertex : m_vertices) {
      if (!vertex->HasEdges()) vertex->Erase();
    }
  }

  const GeometryInput& m_input;
  CComponent& m_container;
  std::vector<InputEdgeProperties> m_properties;
  std::optional<COctree> m_octree;
  std::vector<CVertex*> m_vertices;
  std::vector<CEdge*> m_edges;
  FaceTable m_faces;
  // Scratch of one face.
  std::vector<CPoint3d> m_sorted, m_otherSorted, m_points;
  std::vector<CEdge*> m_loopEdges;
  std::vector<unsigned char> m_keyBytes;
};

}  // namespace entities_fill_detail

void MakeLoopEdges(const LoopInput& loop, const std::vector<CVertex*>& vertices, CComponent* container,
                   std::vector<CEdge*>& edges) {
  using namespace entities_fill_detail;
  const std::size_t n = loop.VertexIndices().size();
  const auto at = [&](std::size_t k) { return k < vertices.size() ? vertices[k] : nullptr; };
  edges.assign(n, nullptr);
  for (std::size_t k = 0; k < n; ++k) {
    edges[k] = MakeOrReuseEdge(at(k), at((k + 1) % n), loop.EdgeProperties()[k], container);
  }
  for (const std::vector<uint64_t>& run : loop.Curves()) {
    std::vector<CEdge*> over;
    for (uint64_t position : run) over.push_back(position < n ? edges[position] : nullptr);
    CCurve* curve = MakeCurveOver(over, [] { return new CCurve; });
    if (curve != nullptr) curve->SetFlag(true);
  }
}

void SetFaceKeyHash(FaceKeyHash hash) noexcept {
  entities_fill_detail::g_faceKeyHash = hash != nullptr ? hash : &entities_fill_detail::Crc32;
}

}  // namespace plandrix::pdapi

extern "C" {

PDResult PDEntitiesFill(PDEntitiesRef entities, PDGeometryInputRef input, bool weld_vertices) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CheckSubject(entities);
    CheckSubject(input);
    const GeometryInput& in = *ObjectOf<GeometryInput>(input);
    if (!entities_fill_detail::IsInputValid(in)) Fail(PD_ERROR_INVALID_INPUT);
    auto& container = *static_cast<CComponent*>(EntityOf(entities));
    OperationScope scope = OperationScope::ForEntity(entities_fill_detail::kFillOperation, &container);
    entities_fill_detail::Filler(in, container).Run(weld_vertices);
  });
}

}  // extern "C"
