#pragma once
// The cut of a component by a section plane: the cut lines where the plane crosses the faces of
// the component and of every instance nested in it, the cut faces that close them and the points
// where the outline stays open. Kept twice: as a tree that mirrors the components (one slice per
// definition and plane, shared by the instances that see the plane alike) and as flat point lists
// in the coordinates of the plane's own component. A cache of its section plane.

#include "Plane3d.h"
#include "Point3d.h"
#include "SectionCutPlanes.h"
#include "FaceTesselator.h"
#include "Transformation3d.h"
#include "UString.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class CComponent;
class CComponentDefinition;
class CComponentDefinitionBase;
class CComponentInstance;
class CMaterialBase;
class CModelContext;
class CComponentPlacementBase;
class CDefinitionSlice;
class CDrawingElement;
class CEdge;
class CFace;
class CLayerBase;
class CSectionPlane;

using SlicePoints = std::vector<kestor::geometry::CPoint3d>;

class CElementSlice {
 public:
  explicit CElementSlice(CDrawingElement* element) noexcept : m_element(element) {}
  CElementSlice(const CElementSlice&) = delete;
  CElementSlice& operator=(const CElementSlice&) = delete;
  virtual ~CElementSlice();

  CDrawingElement* GetElement() const noexcept { return m_element; }

 private:
  CDrawingElement* m_element;  // not owned
};

// The cut segments of one face, in its component's coordinates.
class CFaceSlice final : public CElementSlice {
 public:
  using Segment = std::pair<kestor::geometry::CPoint3d, kestor::geometry::CPoint3d>;
  CFaceSlice(CFace* face, std::vector<Segment> segments, bool hidden);
  ~CFaceSlice() override;

  const std::vector<Segment>& GetSegments() const noexcept { return m_segments; }
  // Hidden and hidden geometry not drawn: the segments only help to build the cut faces.
  bool IsHidden() const noexcept { return m_hidden; }

 private:
  std::vector<Segment> m_segments;
  bool m_hidden;
};

// An edge lying in the plane. Slicing never makes one; its edge's two ends count as one cut
// segment wherever slices are read.
class CEdgeSlice final : public CElementSlice {
 public:
  explicit CEdgeSlice(CEdge* edge) noexcept;
  ~CEdgeSlice() override;
  CEdge* GetEdge() const noexcept;
};

// An instance, group or image with the slice of its definition (owned by the section-plane slice).
class CInstanceSlice final : public CElementSlice {
 public:
  CInstanceSlice(CDrawingElement* instance, CDefinitionSlice* definitionSlice) noexcept
      : CElementSlice(instance), m_definitionSlice(definitionSlice) {}
  ~CInstanceSlice() override;

  // The element when it is an instance, a group or an image; null otherwise.
  CComponentPlacementBase* GetInstance() const;
  CDefinitionSlice* GetDefinitionSlice() const noexcept { return m_definitionSlice; }

 private:
  CDefinitionSlice* m_definitionSlice;  // not owned
};

// The cut of one component (the plane's own component, or a definition reached through instances).
class CComponentSlice : public CElementSlice {
 public:
  explicit CComponentSlice(CComponent* component) noexcept;
  ~CComponentSlice() override;

  CComponent* GetComponent() const noexcept;
  const std::vector<std::unique_ptr<CElementSlice>>& GetChildren() const noexcept { return m_children; }
  void AddChild(std::unique_ptr<CElementSlice> child) { m_children.push_back(std::move(child)); }
  bool HasChildren() const noexcept { return !m_children.empty(); }
  // Set only while a group is made from the slice.
  CComponentDefinitionBase* GetTargetDefinition() const noexcept { return m_targetDefinition; }
  void SetTargetDefinition(CComponentDefinitionBase* definition) noexcept { m_targetDefinition = definition; }
  // The section plane in the component's own coordinates.
  const kestor::geometry::CPlane3d& GetPlane() const noexcept { return m_plane; }
  void SetPlane(const kestor::geometry::CPlane3d& plane) noexcept { m_plane = plane; }

  // Points in pairs: cut lines of shown faces, of hidden faces, and where the cut faces of
  // section planes active in nested definitions meet this plane.
  SlicePoints& CutSegments() noexcept { return m_cutSegments; }
  SlicePoints& HiddenSegments() noexcept { return m_hiddenSegments; }
  SlicePoints& NestedCutSegments() noexcept { return m_nestedCutSegments; }
  // Points in threes.
  SlicePoints& FillTriangles() noexcept { return m_fillTriangles; }
  SlicePoints& OpenEnds() noexcept { return m_openEnds; }
  const SlicePoints& CutSegments() const noexcept { return m_cutSegments; }
  const SlicePoints& HiddenSegments() const noexcept { return m_hiddenSegments; }
  const SlicePoints& NestedCutSegments() const noexcept { return m_nestedCutSegments; }
  const SlicePoints& FillTriangles() const noexcept { return m_fillTriangles; }
  const SlicePoints& OpenEnds() const noexcept { return m_openEnds; }

 private:
  std::vector<std::unique_ptr<CElementSlice>> m_children;
  CComponentDefinitionBase* m_targetDefinition = nullptr;
  kestor::geometry::CPlane3d m_plane{0.0, 0.0, 1.0, 0.0};
  SlicePoints m_cutSegments;
  SlicePoints m_hiddenSegments;
  SlicePoints m_fillTriangles;
  SlicePoints m_openEnds;
  SlicePoints m_nestedCutSegments;
};

// The slice of a component definition reached through an instance.
class CDefinitionSlice final : public CComponentSlice {
 public:
  using CComponentSlice::CComponentSlice;
  ~CDefinitionSlice() override;
};

// Collects the triangles of a face's tessellation in threes (positions only).
class FaceToVertexArray final : public CFaceTesselator {
 public:
  explicit FaceToVertexArray(const CFace* face = nullptr) noexcept : CFaceTesselator(face) {}
  void Begin(unsigned int) override {}
  void Vertex(const double point[3]) override { m_points.emplace_back(point[0], point[1], point[2]); }

  // Whole triangles only: a tessellation stopped by an error may leave a partial one.
  void DropPartialTriangle() { m_points.resize(m_points.size() - m_points.size() % 3); }
  SlicePoints& GetPoints() noexcept { return m_points; }

 private:
  SlicePoints m_points;
};

class CSectionPlaneSlice {
 public:
  // An empty slice whose root refers to the component.
  explicit CSectionPlaneSlice(CComponent* component);
  CSectionPlaneSlice(const CSectionPlaneSlice&) = delete;
  CSectionPlaneSlice& operator=(const CSectionPlaneSlice&) = delete;
  ~CSectionPlaneSlice();

  // Cuts the root component by the plane; nothing when the root already has children.
  void Build(const CSectionPlane& sectionPlane);

  CComponentSlice* GetRoot() const noexcept { return m_root.get(); }
  const std::vector<std::unique_ptr<CDefinitionSlice>>& GetDefinitionSlices() const noexcept {
    return m_definitionSlices;
  }
  // Cut faces were built.
  bool HasFills() const noexcept { return m_hasFills; }
  // In the coordinates of the plane's component: cut segments in pairs, fill triangles in threes,
  // open ends.
  const SlicePoints& GetSegments() const noexcept { return m_segments; }
  const SlicePoints& GetTriangles() const noexcept { return m_triangles; }
  const SlicePoints& GetOpenEnds() const noexcept { return m_openEnds; }

  // Some plane of the working stack, moved 0.001 into its kept side, passes through the box.
  bool IsBoxCut(const kestor::geometry::CBoundingBox3d& box) const;
  bool IsComponentCut(CComponent& component) const;
  bool IsElementCut(const CDrawingElement& element) const;
  // The first slice of the definition whose plane equals the given one in either orientation.
  CDefinitionSlice* FindDefinitionSlice(const CComponent* definition, const kestor::geometry::CPlane3d& plane) const;
  // The root child of the element; null when none.
  CElementSlice* FindElementSlice(const CDrawingElement* element) const;
  bool IsEmpty() const noexcept { return m_root == nullptr || !m_root->HasChildren(); }
  // For the root face slice whose segment holds the point: the face's edges on which the segment
  // starts and ends.
  bool FindCutEdges(const CFace* face, const kestor::geometry::CPoint3d& point, CEdge*& first, CEdge*& second) const;
  // Turns the cut lines into model geometry: a group definition (named uniquely from `name`) for
  // the root and a definition ("<sliced name>-<suffix>") for every definition slice with children,
  // each holding the shown cut lines as edges laid into its xy plane and instances of the nested
  // ones; an instance of the group with the material goes into the model's active component (the
  // root when the model keeps none). Null when the root has no children.
  CComponentInstance* CreateGroup(CModelContext* model, CMaterialBase* material, const kestor::utils::kestor_ustring& name,
                                  const kestor::utils::kestor_ustring& suffix);

 private:
  void SliceComponent(CComponentSlice& slice, const kestor::geometry::CPlane3d& plane, bool drawHidden, bool fills);
  void SliceInstance(CComponentSlice& slice, CComponentPlacementBase& instance, CComponentDefinitionBase& definition,
                     const kestor::geometry::CPlane3d& plane, bool drawHidden, bool fills);
  void GatherWorld(const CComponentSlice& slice, const kestor::geometry::CTransformation3d& transformation);
  CLayerBase* LayerOf(const CDrawingElement& element) const;
  void FillTarget(const CComponentSlice& slice) const;

  std::unique_ptr<CComponentSlice> m_root;
  std::vector<std::unique_ptr<CDefinitionSlice>> m_definitionSlices;
  // The slices of each definition, so that finding one does not scan every definition's.
  std::unordered_multimap<const CComponent*, std::size_t> m_slicesByDefinition;
  bool m_hasFills = false;
  CSectionCutPlanes m_cutPlanes;
  std::vector<CLayerBase*> m_layerStack;
  SlicePoints m_segments;
  SlicePoints m_triangles;
  SlicePoints m_openEnds;
};

// --- helpers of slicing and picking ----------------------------------------------------------------

// The face's cut segments by the stack's planes (each moved 0.001 into its kept side), reduced to
// maximal collinear intervals along the cut line; false when there are none.
bool ComputeFaceCut(const CFace& face, const CSectionCutPlanes& cutPlanes, std::vector<CFaceSlice::Segment>& segments);

// Appends the segments (points in pairs) where the triangles (points in threes) cross the plane.
void IntersectTrianglesWithPlane(const SlicePoints& triangles, const kestor::geometry::CPlane3d& plane,
                                 SlicePoints& segments);

// Joins collinear segments (points in pairs) that share an end within the tolerance.
void MergeSegments(SlicePoints& segments, double tolerance);

// Point against a triangle: 4 on a vertex, 2 on an edge, 1 inside, 8 outside.
enum SlicePointClass : int32_t { kSliceInside = 1, kSliceOnEdge = 2, kSliceOnVertex = 4, kSliceOutside = 8 };
int32_t ClassifyPointInTriangle(const kestor::geometry::CPoint3d& p, const kestor::geometry::CPoint3d& t0,
                                const kestor::geometry::CPoint3d& t1, const kestor::geometry::CPoint3d& t2);
// Not outside one of the triangles (points in threes); never for a list not in threes.
bool IsPointInTriangles(const kestor::geometry::CPoint3d& p, const SlicePoints& triangles);
// A polygon of single-precision 2D points (x, y pairs): 4 on a vertex, 2 on the boundary, 1 inside,
// 8 outside.
int32_t ClassifyPointInPolygon2d(float px, float py, const std::vector<std::pair<float, float>>& polygon);
