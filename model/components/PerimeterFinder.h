#pragma once
// CPerimeterFinder: the outlines a cutting definition cuts into the face it is glued to, found
// from its own edges on its glue plane. The edges are copied into a free-standing set of vertices
// and edges that belongs to no component, closed into faces, merged and pruned until only the
// outermost outlines remain.

#include "ComponentDefinition.h"
#include "EntityInterfaces.h"
#include "Plane3d.h"
#include "Transformation3d.h"
#include "Vector3d.h"

#include <cstdint>
#include <vector>

class CEdge;
class CFace;
class CComponentInstance;

// What the perimeter finder needs of the face finder of the editing operations: faces closed by
// an edge among a given set of edges, made outside any component. That layer installs its factory;
// without one no outline closes into a face.
class IFaceFinder {
 public:
  virtual ~IFaceFinder() = default;
  // Finds the loops the edge closes among the edges and makes faces for them; true when it made any.
  virtual bool FindFaces(CEdge* edge) = 0;
  // The faces made by the last search.
  virtual int32_t GetFaceCount() const = 0;
  virtual CFace* GetFace(int32_t index) const = 0;
};
// Over the faces already made (the iterator stays the caller's) and the edges to close.
using FaceFinderFactory = IFaceFinder* (*)(IEntityIterator& faces, std::vector<CEdge*>& edges);
void SetFaceFinderFactory(FaceFinderFactory factory) noexcept;
FaceFinderFactory GetFaceFinderFactory() noexcept;

class CPerimeterFinder final : public IPerimeterFinder {
 public:
  CPerimeterFinder() = default;
  CPerimeterFinder(const CPerimeterFinder&) = delete;
  CPerimeterFinder& operator=(const CPerimeterFinder&) = delete;
  // Clears with undo recording suspended.
  ~CPerimeterFinder() override;

  void Compute(IEntityContainer& container, const kestor::geometry::CTransformation3d& axes);
  void Clear();
  void Collect(IEntityContainer& container, const kestor::geometry::CPlane3d& plane,
               const kestor::geometry::CTransformation3d& axes);
  void Build(const kestor::geometry::CVector3d& planeNormal);

  int32_t GetNumOpenings() const override { return static_cast<int32_t>(m_faces.size()); }
  CFace* GetOpeningFace(int32_t index) const override;
  int32_t GetOpeningNumVertices(int32_t index) const override;
  void GetOpeningPoints(int32_t index, double* out, const kestor::geometry::CTransformation3d& transformation) const override;
  int32_t GetNumInstances() const override { return static_cast<int32_t>(m_instances.size()); }
  CComponentInstance* GetInstance(int32_t index) const override;
  int32_t GetTotalNumOpenings() const override;

  CEdge* GetEdge(int32_t index) const;
  int32_t GetNumEdges() const { return static_cast<int32_t>(m_edges.size()); }
  int32_t IndexOfEdge(const CEdge* edge) const;
  int32_t IndexOfFace(const CFace* face) const;
  // Empty the slot and erase the entity; an entity not held is left alone.
  void RemoveEdge(CEdge* edge);
  void RemoveFace(CFace* face);

  const std::vector<CEdge*>& GetEdges() const noexcept { return m_edges; }
  const std::vector<CFace*>& GetFaces() const noexcept { return m_faces; }

 private:
  int32_t TotalOpenings(int32_t depth) const;
  void EraseUnusedEdges();
  void Compact();

  std::vector<CEdge*> m_edges;
  std::vector<CFace*> m_faces;
  std::vector<CComponentInstance*> m_instances;
};

// The non-null edges without a face.
class CEnumUnusedEdges {
 public:
  explicit CEnumUnusedEdges(const std::vector<CEdge*>& edges) : m_edges(&edges) {}
  virtual ~CEnumUnusedEdges() = default;
  void Reset() { m_index = 0; }
  bool Next(CEdge*& edge);

 private:
  const std::vector<CEdge*>* m_edges;
  size_t m_index = 0;
};

// The non-null edges of exactly two faces; an edge of more than two ends the walk.
class CEnumMultiUseEdges {
 public:
  explicit CEnumMultiUseEdges(const std::vector<CEdge*>& edges) : m_edges(&edges) {}
  virtual ~CEnumMultiUseEdges() = default;
  void Reset() { m_index = 0; }
  bool Next(CEdge*& edge);

 private:
  const std::vector<CEdge*>* m_edges;
  size_t m_index = 0;
};

// Every slot of a face array, empty ones included.
class CIterateFaces final : public IEntityIterator {
 public:
  explicit CIterateFaces(const std::vector<CFace*>& faces) : m_faces(&faces) {}
  void Reset() override { m_index = 0; }
  bool Next(CEntity*& entity) override;

 private:
  const std::vector<CFace*>* m_faces;
  size_t m_index = 0;
};
