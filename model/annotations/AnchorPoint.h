#pragma once
// AnchorPoint: ties a point of an annotation (a leader text, a dimension end) to the model: a free
// point or a point of a vertex, edge, guide, face, image, arc or section plane, possibly deep
// inside nested placements. A plain value owned by its annotation: it evaluates its position on
// demand, keeps the owner in the back-reference table of every entity it depends on, and has an
// archive record that the owner embeds in its own.
//
// Size: 160 bytes (two instance paths, a point and the cached position).

#include "InstancePath.h"
#include "Line3d.h"
#include "Plane3d.h"
#include "Point3d.h"

#include <cstdint>

namespace kestor::mfc {
class CArchive;
}

class CArcCurve;
class CConstructionLine;
class CConstructionPoint;
class CEdge;
class CEntity;
class CEntitySet;
class CFace;
class CImage;
class CSectionPlane;
class CVertex;

enum AnchorKind : int32_t {
  kAnchorNone = 0,
  kAnchorFreePoint = 1,
  kAnchorVertex = 2,
  kAnchorGuidePoint = 3,
  kAnchorEdgeMidpoint = 4,
  kAnchorEdgePoint = 5,
  kAnchorGuideLinePoint = 6,
  kAnchorFacePoint = 7,
  kAnchorImagePoint = 8,
  kAnchorIntersection = 9,
  kAnchorArcCenter = 10,
  kAnchorSectionPlanePoint = 11,
  kAnchorInstanceOrigin = 12,
};

// The fractions of a point across the face's outer loop, measured from the face frame's origin.
// A loop without extent along an axis gives the fraction 0 there.
void FaceAnchorFractions(const CFace& face, const kestor::geometry::CPoint3d& point, double& u, double& v);

// Where two anchored entities meet, each seen through its path's transformation: 0 nowhere, 1 in
// the point, 2 in the line (a face and a section plane).
int32_t IntersectAnchorLeaves(CEntity* first, const kestor::geometry::CTransformation3d& firstTransform,
                              CEntity* second, const kestor::geometry::CTransformation3d& secondTransform,
                              kestor::geometry::CPoint3d& point, kestor::geometry::CLine3d& line);

class AnchorPoint {
 public:
  using CPoint3d = kestor::geometry::CPoint3d;

  static constexpr int32_t kRecordVersion = 4;

  AnchorPoint() = default;
  explicit AnchorPoint(const CPoint3d& point);
  explicit AnchorPoint(CVertex* vertex);
  explicit AnchorPoint(CConstructionPoint* guidePoint);
  explicit AnchorPoint(CEdge* edge);
  AnchorPoint(CEdge* edge, const CPoint3d& point);
  AnchorPoint(CConstructionLine* guideLine, const CPoint3d& point);
  AnchorPoint(CFace* face, const CPoint3d& point);
  AnchorPoint(CImage* image, const CPoint3d& point);
  explicit AnchorPoint(CArcCurve* arc);
  AnchorPoint(CSectionPlane* plane, const CPoint3d& point);
  // Where two entities meet; for two lines that meet, x is the fraction along the first.
  AnchorPoint(CEntity* first, CEntity* second);
  // Where two entities meet in a line: the fractions of the point across the first (a face).
  AnchorPoint(CEntity* first, CEntity* second, const CPoint3d& point);
  // The origin of the path's innermost placement; the point (mapped by the path) stands for it
  // while the path has no placements.
  AnchorPoint(const CInstancePath& path, const CPoint3d& point);
  AnchorPoint(const AnchorPoint&) = default;
  AnchorPoint& operator=(const AnchorPoint&) = default;
  ~AnchorPoint() = default;

  // The position in model coordinates; stored as the cached position.
  CPoint3d Evaluate();
  void Read(kestor::mfc::CArchive& archive);
  // A detached anchor is written once as a free point at its cached position.
  void Write(kestor::mfc::CArchive& archive);
  void Clear() { *this = AnchorPoint(); }
  // Free points only: anchors on entities follow their entities.
  void Transform(const kestor::geometry::CTransformation3d& transformation);

  // The owner as referrer of both leaves and every instance of both paths.
  void AddBackReferences(CEntity* owner) const;
  void RemoveBackReferences(CEntity* owner) const;
  bool ReferencesEntity(const CEntity* entity) const;
  // The outermost entry of each path (first instance, else the leaf) is in the set.
  bool AreReferencesIn(const CEntitySet& set) const;
  void CollectReferencedInstances(CEntitySet& set, bool outermost) const;
  // Path 1's instances without the leaf.
  CInstancePath GetPath() const;
  // Appends the path's leading placements (instances, groups, images) to path 1's instances.
  void SetInstances(const CInstancePath& path);
  CPoint3d GetLocalPosition() const;
  // The plane of a face, image or arc anchor, else z = 0; mapped by path 1.
  kestor::geometry::CPlane3d GetPlane() const;
  bool HasPlane() const noexcept;
  // The line of an edge, guide-line or arc anchor, else through the evaluated position; mapped by
  // path 1.
  kestor::geometry::CLine3d GetLine();
  bool HasLine() const noexcept;

  // Back references removed, owner marked changed, and the anchor a free point at the cached
  // position.
  void Detach(CEntity* owner);
  // Answers whether the change concerned the anchor (the owner then acts on it).
  bool OnReferencedEntityChanged(CEntity* owner, int32_t code, CEntity* entity, void* data);
  // The placement gives its content away (explode): paths lose it, leaves follow their copies.
  void OnInstanceExploded(CEntity* owner, CEntity* instance, const void* copyMap);
  // Entities of the set moved into the new placement: the paths go through it.
  void OnEntitiesMovedIntoInstance(CEntity* owner, const CEntitySet& set, CEntity* instance);
  void ReplaceReferencedEntity(CEntity* owner, CEntity* old, CEntity* replacement);
  // Back references (repaired in fix mode) and the nesting of both paths.
  bool CheckValidity(CEntity* owner, bool fix);

  int32_t GetKind() const noexcept { return m_kind; }
  const CPoint3d& GetPoint() const noexcept { return m_point; }
  const CInstancePath& GetPath1() const noexcept { return m_path1; }
  const CInstancePath& GetPath2() const noexcept { return m_path2; }
  CEntity* GetLeaf1() const noexcept { return m_path1.GetLeafEntity(); }
  CEntity* GetLeaf2() const noexcept { return m_path2.GetLeafEntity(); }
  const CPoint3d& GetCachedPosition() const noexcept { return m_cached; }
  bool IsDetached() const noexcept { return m_detached; }
  void SetDetached(bool detached) noexcept { m_detached = detached; }
  bool IsFreePoint() const noexcept { return m_kind == kAnchorFreePoint; }

 private:
  CPoint3d EvaluateLocal() const;
  CPoint3d EvaluateIntersection() const;
  CPoint3d EvaluateInstanceOrigin() const;
  void RecomputeFaceFractions();
  // Older face anchors: plane-frame coordinates to fractions, once the face's loops are there.
  void ConvertPlaneFramePoint(const CFace* face, const CPoint3d& stored);

  int32_t m_kind = kAnchorNone;
  CPoint3d m_point;
  CInstancePath m_path1;
  CInstancePath m_path2;
  CPoint3d m_cached;
  bool m_detached = false;
};
