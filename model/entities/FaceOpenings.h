#pragma once
// What faces need of their openings: the outer loops of opening faces of the definitions of cutting
// instances glued to a face, placed by the instances. The openings are derived from relationships,
// instances and perimeter finders, built with the components; that layer installs the source.

#include "Transformation3d.h"

#include <cstdint>
#include <vector>

namespace kestor::geometry {
class CPoint3d;
class CPolygon2d;
}  // namespace kestor::geometry

class CFace;
class CLoop;
class CRelationship;
class IDrawingContext;

struct FaceOpeningLoop {
  const CLoop* loop = nullptr;
  kestor::geometry::CTransformation3d placement;
  // The placed loop winds counter-clockwise about the host's normal: walked backwards it bounds a
  // hole.
  bool reversed = false;
  // The relationship that glues the cutting instance to the host face.
  CRelationship* relationship = nullptr;
};

class IFaceOpeningSource {
 public:
  virtual ~IFaceOpeningSource() = default;
  // Appends the openings of the face (for the context, or all without one).
  virtual void GetOpenings(const CFace& face, const IDrawingContext* context, std::vector<FaceOpeningLoop>& out) const = 0;
  // Appends the openings that one relationship makes in the face that drives it. A source that
  // knows no relationships has none.
  virtual void GetRelationshipOpenings(CRelationship& relationship, const IDrawingContext* context,
                                       std::vector<FaceOpeningLoop>& out) const;
  // The relationship glues a face to an instance visible in the context whose definition cuts
  // openings.
  virtual bool IsCuttingRelationship(const CRelationship& relationship, const IDrawingContext* context) const;
};

// Process-wide, not owned; null while no layer that cuts openings is present, and then no face has
// openings.
const IFaceOpeningSource* GetFaceOpeningSource() noexcept;
void SetFaceOpeningSource(const IFaceOpeningSource* source) noexcept;

// The openings of the face through the installed source; none without one.
void GetFaceOpenings(const CFace& face, const IDrawingContext* context, std::vector<FaceOpeningLoop>& out);

// One relationship that glues a cutting instance to a face.
class COpening {
 public:
  COpening() = default;
  COpening(const COpening&) = default;
  COpening& operator=(const COpening&) = default;
  virtual ~COpening() = default;

  // Every opening of the relationship (for no context) lies inside the polygon; true when there
  // is none.
  virtual bool IsInside(const kestor::geometry::CPolygon2d& polygon) const;

  // Holds the relationship when it glues a face to a cutting instance visible in the context.
  bool SetFromRelationship(const IDrawingContext* context, CRelationship* relationship);
  CRelationship* GetRelationship() const noexcept { return m_relationship; }
  // The face that drives the relationship; null when it is no face.
  CFace* GetHostFace() const;

 protected:
  CRelationship* m_relationship = nullptr;
};

// One opening loop: the outer loop of an opening face inside a definition (the definition's, not
// the host's), placed onto the host face.
class COpeningLoop : public COpening {
 public:
  COpeningLoop() = default;
  COpeningLoop(const FaceOpeningLoop& loop, const CFace* host);

  // The placed loop lies strictly inside the polygon, both in the frame of the host face's plane.
  bool IsInside(const kestor::geometry::CPolygon2d& polygon) const override;
  // The placed position of every vertex in ring order, three doubles each, each followed by the
  // host face's normal `withNormals`. Room for the loop's edge-use count times 3 (or 6) doubles.
  void GetPoints(double* out, bool withNormals) const;
  // Minus the loop's area about the host's normal, placed (after `extra` when given).
  double GetArea(const kestor::geometry::CTransformation3d* extra = nullptr) const;

  const CLoop* GetLoop() const noexcept { return m_loop; }
  const kestor::geometry::CTransformation3d& GetTransformation() const noexcept { return m_transformation; }
  bool IsReversed() const noexcept { return m_reversed; }
  const CFace* GetFace() const noexcept { return m_host; }

 private:
  kestor::geometry::CTransformation3d m_transformation;
  bool m_reversed = false;
  const CLoop* m_loop = nullptr;
  const CFace* m_host = nullptr;
};

class CEnumOpeningLoop {
 public:
  CEnumOpeningLoop() = default;
  CEnumOpeningLoop(const CEnumOpeningLoop&) = delete;
  CEnumOpeningLoop& operator=(const CEnumOpeningLoop&) = delete;
  virtual ~CEnumOpeningLoop() = default;
  virtual void Reset() = 0;
  virtual bool Next(const COpeningLoop*& loop) = 0;
  virtual int32_t GetCount() const = 0;
  // The sum of the edge-use counts of the opening loops that have a loop.
  virtual int32_t GetTotalNumVertices() const = 0;
  // Null outside the range.
  virtual const COpeningLoop* GetAt(int32_t index) const = 0;
};

class CEnumOpeningLoopFace final : public CEnumOpeningLoop {
 public:
  // Every opening of the face.
  CEnumOpeningLoopFace(const CFace& face, const IDrawingContext* context);
  // The openings of one relationship only, in the face that drives it (none without a face).
  CEnumOpeningLoopFace(CRelationship* relationship, const IDrawingContext* context);

  void Reset() override { m_index = 0; }
  bool Next(const COpeningLoop*& loop) override;
  int32_t GetCount() const override { return static_cast<int32_t>(m_loops.size()); }
  int32_t GetTotalNumVertices() const override;
  const COpeningLoop* GetAt(int32_t index) const override;
  const CFace* GetFace() const noexcept { return m_face; }

 private:
  void Take(const std::vector<FaceOpeningLoop>& found);

  const CFace* m_face = nullptr;
  std::vector<COpeningLoop> m_loops;
  size_t m_index = 0;
};
