/*
 * Keeps a face as a plane, a list of loops with the outer one in slot 0, and a material for its
 * back side. The edits mark the face changed, and those that alter its plane or outline also make
 * known_planes forget it or drop its cached box. Boxes sit in one table shared by all faces, and
 * bit 0 of a face's cache bits says that it has an entry there. Loading rebuilds the same state
 * from the archive without the edit calls, with rules for older records. The validity check tests
 * loops, back material and plane in that order, and the enumerators at the end walk loop by loop.
 */
#include "Face.h"

#include "Archive.h"
#include "ComponentBase.h"
#include "EntitySet.h"
#include "Exception.h"
#include "FaceBoxCache.h"
#include "FaceOpenings.h"
#include "MaterialBase.h"
#include "FaceProjection.h"
#include "KnownPlanes.h"
#include "ModelContext.h"
#include "Validity.h"
#include "VersionMap.h"
#include "Vertex.h"
#include "Tolerance.h"

#include <algorithm>
#include <cmath>

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

// Records of version 3 on carry a back material reference of their own; Serialize still has to
// read the earlier layouts.
PD_IMPLEMENT_PERSISTENT_CLASS(CFace, CDrawingElement, kestor::mfc::VersionableSchema(3))
PD_IMPLEMENT_POOLED_ALLOCATION(CFace)

namespace {
using kestor::geometry::LengthTolerance;

// A null reference is a valid answer and means no material. When no material class is registered
// the read asks for any CEntity, so the cast below is what really guards the type; a wrong object
// throws instead of being dropped.
CMaterialBase* ReadMaterialReference(CArchive& archive) {
  const kestor::mfc::CRuntimeClass* record = MaterialRuntimeClass();
  kestor::mfc::CObject* object = archive.ReadObject(record != nullptr ? record : &CEntity::s_runtimeClass);
  if (object == nullptr) return nullptr;
  auto* material = dynamic_cast<CMaterialBase*>(object);
  if (material == nullptr) kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kBadClass, archive.GetFilePath().c_str());
  return material;
}
// Built on first use and shared by every face. Entries are keyed by the face's address.
CFaceBoxCache& CachedBoxes() {
  static CFaceBoxCache boxes;
  return boxes;
}
}  // namespace

// The entry has to go with the face, as nothing else would take it out of the table once the
// address is given up.
CFace::~CFace() {
  if (HasCachedBounds()) CachedBoxes().Erase(this);
}

// The bit test spares the table lookup for a face that never had a box. Only bit 0 is cleared; the
// other cache bits keep their values.
void CFace::ResetBounds() {
  if (!HasCachedBounds()) return;
  CachedBoxes().Erase(this);
  SetCacheBits(GetCacheBits() & ~1u);
}

// The loop must not be null. Its order wins over the given plane.
CFace::CFace(const CPlane3d& plane, CLoop* outer) : m_plane(plane) {
  // One loop: the list holds exactly one until a hole arrives.
  m_loops.SetCapacity(1);
  AppendLoop(outer);
  outer->SetFace(this);
  // The plane is turned, not the loop: a loop running clockwise about a +Z normal leaves the face
  // with a -Z normal, about which it runs counter-clockwise.
  if (!outer->IsCounterClockwise(m_plane.Normal())) m_plane.Reverse();
}

// Takes the plane as it comes: unlike the constructor above, it makes no comparison with the
// direction of the edges here.
CFace::CFace(int32_t count, CEdge* const* edges, const CPlane3d& plane) : m_plane(plane) {
  m_loops.SetCapacity(1);
  auto* outer = new CLoop(count, edges, static_cast<CFaceBase*>(this));
  AppendLoop(outer);
}

CFace::CFace(const CFace& other)
    : CFaceBase(other), m_plane(other.m_plane), m_loops(other.m_loops), m_backMaterial(other.m_backMaterial) {}

CEntity* CFace::Clone() const { return new CFace(*this); }
int32_t CFace::GetClassId() const { return kClassFace; }

// Does not set the loop's face pointer; callers see to that themselves.
bool CFace::AppendLoop(CLoop* loop) {
  ResetBounds();
  return m_loops.Append(loop);
}

// The test for a negative index has to come before the cast, which would turn -1 into a huge
// unsigned number. Out of range answers null.
CLoop* CFace::GetLoop(int32_t index) const noexcept {
  return index >= 0 && index < m_loops.GetCount() ? m_loops[static_cast<uint32_t>(index)] : nullptr;
}

// Counts edge uses, one per corner of each ring, so a vertex shared by two loops counts twice. A
// square face with a square hole gives 4 + 4 = 8.
int32_t CFace::GetNumVertices() const {
  int32_t count = 0;
  for (const CLoop* loop : m_loops) {
    if (loop != nullptr) count += loop->GetNumEdgeUses();
  }
  return count;
}

// Any missing link on the way from loop to use to vertex gives a default point, so the caller
// cannot tell that case from a real position.
CPoint3d CFace::GetFirstVertexPosition() const {
  const CLoop* outer = GetOuterLoop();
  const CEdgeUse* first = outer != nullptr ? outer->GetFirstUse() : nullptr;
  const CVertex* start = first != nullptr ? first->GetStartVertex() : nullptr;
  return start != nullptr ? start->GetPosition() : CPoint3d();
}

// The plane is transformed along with the points, because the signed area of each loop is measured
// about the plane's normal. The absolute value makes the direction of a loop irrelevant; its outer
// flag alone decides the sign. A 4 by 3 outline with a 1 by 1 hole gives 12 - 1 = 11 before the
// openings.
double CFace::GetArea(const kestor::geometry::CTransformation3d* transformation) const {
  CPlane3d plane = m_plane;
  if (transformation != nullptr) transformation->TransformPlane(plane);
  double area = 0.0;
  for (const CLoop* loop : m_loops) {
    if (loop == nullptr) continue;
    const double a = std::fabs(loop->GetSignedArea(plane.Normal(), transformation));
    area += loop->IsOuter() ? a : -a;
  }
  std::vector<FaceOpeningLoop> openings;
  GetFaceOpenings(*this, nullptr, openings);
  // The opening's area is added as it comes, so COpeningLoop decides its sign.
  for (const FaceOpeningLoop& opening : openings) area += COpeningLoop(opening, this).GetArea(transformation);
  return area;
}

// --- bounds --------------------------------------------------------------------------------------

void CFace::AccumulateBoundsTransformed(const kestor::geometry::CTransformation3d& transformation,
                                        kestor::geometry::CBoundingBox3d& box) const {
  // Only the outer loop counts, since holes inside its outline cannot widen the box. Each point is
  // transformed by itself and the cached box is not used: the box around a turned box can be
  // larger than the box around the turned points. Without an outer loop the caller's box stays as
  // it was.
  const CLoop* outer = GetOuterLoop();
  if (outer == nullptr) return;
  outer->ForEachVertexPosition([&](const CPoint3d& p) {
    box.Add(transformation.TransformedPoint(p));
    return true;
  });
}

namespace {
// A null loop gives a default-constructed box.
kestor::geometry::CBoundingBox3d OuterLoopBox(const CLoop* outer) {
  kestor::geometry::CBoundingBox3d box;
  if (outer == nullptr) return box;
  outer->ForEachVertexPosition([&](const CPoint3d& p) {
    box.Add(p);
    return true;
  });
  return box;
}
}  // namespace

void CFace::AccumulateBounds(kestor::geometry::CBoundingBox3d& box) const {
  if (m_loops.IsEmpty()) return;
  // A pass over every face (the bounds of a component after a load) uses a cached box but keeps
  // none: boxes of a million faces would be a table of a hundred megabytes.
  if (HasCachedBounds()) {
    // If the bit is set but the table has no entry, the box is worked out again below.
    if (const kestor::geometry::CBoundingBox3d* cached = CachedBoxes().Find(this)) {
      box.AddBox(*cached);
      return;
    }
  }
  box.AddBox(OuterLoopBox(GetOuterLoop()));
}

// The number is in addition to the boxes already held: with 200 in the table, asking for 50 makes
// room for 250.
void CFace::ReserveCachedBoxes(size_t faces) {
  CFaceBoxCache& boxes = CachedBoxes();
  boxes.Reserve(boxes.GetCount() + faces);
}

// Unlike AccumulateBounds, this keeps the box it works out, so although const it writes to the
// shared table and to the face's cache bits. A face without an outer loop gets no entry, so a loop
// added later is not hidden by a stored empty box.
kestor::geometry::CBoundingBox3d CFace::GetBoundingBox() const {
  if (HasCachedBounds()) {
    if (const kestor::geometry::CBoundingBox3d* cached = CachedBoxes().Find(this)) return *cached;
  }
  const CLoop* outer = GetOuterLoop();
  const kestor::geometry::CBoundingBox3d box = OuterLoopBox(outer);
  if (outer == nullptr) return box;
  CachedBoxes().Set(this, box);
  auto* self = const_cast<CFace*>(this);
  // Set after the table entry is written, so that the bit stands for an entry that exists.
  self->SetCacheBits(GetCacheBits() | 1u);
  return box;
}

// --- edits ---------------------------------------------------------------------------------------

void CFace::AddInnerLoop(CLoop* loop) {
  // A loop that belongs to another face stays there, and this face gets a copy of it as its hole.
  // The other face then fills that hole, so it is turned to the same normal and takes on this
  // face's drawing properties.
  SetChanged();
  known_planes::Forget(*this);
  CLoop* added = loop;
  // Null when the loop has no face or already names this one; the loop itself is then used,
  // without a copy.
  auto* other = static_cast<CFace*>(loop->GetFace() != this ? loop->GetFace() : nullptr);
  if (other != nullptr) {
    added = new CLoop(*loop, 0);
    if (!other->GetNormal().IsEqual(GetNormal(), LengthTolerance)) other->Reverse();
  }
  added->SetFace(this);
  // Holes run clockwise about the normal, opposite to the outer loop.
  if (added->IsCounterClockwise(GetNormal())) added->Reverse();
  added->SetOuter(false);
  AppendLoop(added);
  if (other != nullptr) {
    // Both materials are read before the copy of drawing properties can replace them, and put back
    // afterwards. A side that had none keeps what the copy gave it.
    CMaterialBase* front = other->GetMaterial();
    CMaterialBase* back = other->GetBackMaterial();
    other->CopyDrawingPropertiesFrom(*this);
    TransferAttachments(other);
    if (back != nullptr) other->SetBackMaterial(back);
    if (front != nullptr) other->SetMaterial(front);
  }
}

// With erase false the loop survives without a face and is the caller's to deal with. A loop not
// in the list is neither erased nor detached.
void CFace::RemoveLoop(CLoop* loop, bool erase) {
  SetChanged();
  const int32_t index = m_loops.Find(loop);
  if (index < 0) return;
  // Taken out of the list first, so the face no longer names the loop while it is being erased.
  m_loops.RemoveAt(static_cast<uint32_t>(index));
  ResetBounds();
  if (erase) {
    loop->Erase();
  } else {
    loop->SetFace(nullptr);
  }
}

// Replaces slot 0 in place, so the holes keep their indices. The former outer loop is detached,
// not erased. The new loop must not be null.
void CFace::SetOuterLoop(CLoop* loop) {
  SetChanged();
  known_planes::Forget(*this);
  if (m_loops.IsEmpty()) {
    AppendLoop(loop);
  } else if (m_loops[0] != loop) {
    if (CLoop* old = m_loops[0]) old->SetFace(nullptr);
    m_loops[0] = loop;
  }
  loop->SetFace(this);
  ResetBounds();
}

void CFace::RemoveInnerLoops() {
  SetChanged();
  if (m_loops.GetCount() < 2) return;
  // Runs downwards so that removals do not shift the loops still to come, and stops before slot 0:
  // with 4 loops, i takes 3, 2 and 1. The cached box can stay, since it is built from the outer
  // loop alone.
  for (uint32_t i = m_loops.GetCount(); i-- > 1;) {
    CLoop* loop = m_loops[i];
    m_loops.RemoveAt(i);
    if (loop != nullptr) loop->Erase();
  }
}

void CFace::SetPlane(const CPlane3d& plane) {
  SetChanged();
  known_planes::Forget(*this);
  m_plane = plane;
  ResetBounds();
}

// Turns the plane alone. The loops keep their direction, so a caller that wants both turned needs
// Reverse.
void CFace::ReversePlane() {
  SetChanged();
  known_planes::Forget(*this);
  m_plane.Reverse();
}

void CFace::SetBackMaterial(CMaterialBase* material) {
  // Setting the same material again must not release its use, which might be the last one.
  if (material == m_backMaterial) return;
  SetChanged();
  if (m_backMaterial != nullptr) m_backMaterial->ReleaseUse(true);
  m_backMaterial = material;
  if (material != nullptr) material->AddUse(true);
}

// Plane, second flag and loops turn together, so the outer loop stays counter-clockwise about the
// new normal and the holes clockwise. Back references are told last, when the face is consistent
// again.
void CFace::Reverse() {
  SetChanged();
  known_planes::Forget(*this);
  m_plane.Reverse();
  SetSecondFlag(!GetSecondFlag());
  for (CLoop* loop : m_loops) {
    if (loop != nullptr) loop->Reverse();
  }
  NotifyBackReferences(this, kBackRefFaceReversed, this);
}

// Fits a plane to the outer loop's vertices and answers whether the fit succeeded. With store
// false the face is left alone and only fitted receives the result. Without an outer loop, or with
// fewer than three points, it answers false and leaves fitted unwritten.
bool CFace::RecomputePlane(CPlane3d* fitted, bool store) {
  const CLoop* outer = GetOuterLoop();
  if (outer == nullptr) return false;
  std::vector<CPoint3d> points;
  outer->ForEachVertexPosition([&](const CPoint3d& p) {
    points.push_back(p);
    return true;
  });
  if (points.size() < 3) return false;
  CPlane3d plane = m_plane;
  const bool fit = plane.FitToPoints(points);
  if (store) {
    known_planes::Forget(*this);
    if (fit) {
      SetChanged();
      m_plane = plane;
      ResetBounds();
    }
    // Done even when the fit failed: the plane that was kept is still turned to agree with the
    // outer loop. The turn is not carried into fitted, which makes no difference to distances
    // measured from it.
    if (!outer->IsCounterClockwise(m_plane.Normal())) {
      SetChanged();
      m_plane.Reverse();
    }
    ResetBounds();
  }
  if (fitted != nullptr) *fitted = plane;
  return fit;
}

// An element that is not a face hands over only what the base class copies; the back material then
// stays.
void CFace::CopyDrawingPropertiesFrom(CDrawingElement& other) {
  CDrawingElement::CopyDrawingPropertiesFrom(other);
  auto* face = kestor::mfc::DynamicDowncast<CFace>(&other);
  if (face != nullptr && face->m_backMaterial != m_backMaterial) SetBackMaterial(face->m_backMaterial);
}

// --- entity slots --------------------------------------------------------------------------------

bool CFace::Erase() {
  SetChanged();
  known_planes::Forget(*this);
  if (m_backMaterial != nullptr) m_backMaterial->ReleaseUse(true);
  // The loops move to a local list first, so the face has none while they are erased, and a call
  // back into its list cannot disturb this walk. The base class call comes last.
  CPointerList<CLoop> loops;
  loops.Swap(m_loops);
  for (CLoop* loop : loops) {
    if (loop != nullptr) loop->Erase();
  }
  return CDrawingElement::Erase();
}

// The loops are followed only when the base class answers true.
bool CFace::GatherRelated(CEntitySet& set) {
  if (!CEntity::GatherRelated(set)) return false;
  for (CLoop* loop : m_loops) {
    if (loop != nullptr) loop->GatherRelated(set);
  }
  return true;
}

void CFace::Transform(const kestor::geometry::CTransformation3d& transformation) {
  SetChanged();
  known_planes::Forget(*this);
  // The placements measure against the plane as it was.
  if (auto* coords = dynamic_cast<CFaceTextureCoordsBase*>(FindAttributeByClassId(kClassFaceTextureCoords))) {
    // Has to come before TransformPlane below changes m_plane.
    coords->Transform(transformation, m_plane);
  }
  transformation.TransformPlane(m_plane);
  // Mirroring reverses the direction of a ring. With x negated and the normal still +Z, the
  // counter-clockwise corners (0,0), (1,0), (1,1) become (0,0), (-1,0), (-1,1), which run
  // clockwise, so each loop is turned back. No vertex is moved here.
  if (transformation.IsMirrored()) {
    for (CLoop* loop : m_loops) {
      if (loop != nullptr) loop->Reverse();
    }
  }
  ResetBounds();
}

// Swaps instead of copying: the other face ends up with this one's former plane, loops and back
// material. The number of holders of a material does not change, so no use is added or released.
// Both boxes are dropped, since both outlines have changed.
void CFace::CopyFrom(CEntity& other) {
  CDrawingElement::CopyFrom(other);
  if (auto* face = kestor::mfc::DynamicDowncast<CFace>(&other)) {
    std::swap(m_plane, face->m_plane);
    m_loops.Swap(face->m_loops);
    std::swap(m_backMaterial, face->m_backMaterial);
    face->ResetBounds();
  }
  ResetBounds();
}

// For loading only: it neither marks the face changed nor releases an earlier material, so
// m_backMaterial must be null when it is called.
void CFace::TakeLoadedBackMaterial(CMaterialBase* material) {
  m_backMaterial = material;
  if (material != nullptr) material->AddUse(false);
}

void CFace::Serialize(CArchive& archive) {
  CDrawingElement::Serialize(archive);
  if (archive.IsStoring()) {
    // Plane, loop count, loops, back material: the reading half below depends on this order.
    archive.WritePlane(m_plane);
    archive.WriteInt32(m_loops.GetCount());
    for (const CLoop* loop : m_loops) archive.WriteObject(loop);
    archive.WriteObject(m_backMaterial);
    return;
  }
  const int32_t version = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  // Throws; the code after each call relies on it not returning.
  const auto damaged = [&] {
    kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kGeneric, archive.GetFilePath().c_str());
  };
  archive.ReadPlane(m_plane);
  // Unsigned, so a stored -1 reads as 4294967295 and fails the limit below.
  uint32_t count = 0;
  archive.ReadInt32(count);
  // The list holds 65535 loops; a larger count is damage as much as one above 99999. Nothing
  // is reserved from the count: the list grows as the loops really arrive.
  if (count > kMaxStoredLoops || count > CPointerList<CLoop>::kMaxCount) damaged();
  m_loops.SetCapacity(0);
  for (uint32_t i = 0; i < count; ++i) {
    // A loop that already names this face is accepted, but ContainsLoop still refuses the same
    // loop twice in one list.
    auto* loop = static_cast<CLoop*>(archive.ReadObject(&CLoop::s_runtimeClass));
    // A loop already given to a face would be owned twice.
    if (loop == nullptr || (loop->GetFace() != nullptr && loop->GetFace() != this) || ContainsLoop(loop)) damaged();
    if (i == 0 && count == 1) m_loops.SetCapacity(1);
    // Appends directly and not through AppendLoop; the box is reset once, after the last loop.
    m_loops.Append(loop);
    // Needs the normal, which is why the plane has to be read before the loops.
    loop->TakeReadFace(this, m_plane.Normal(), ReadChangesAreQuiet());
  }
  ResetBounds();
  m_backMaterial = nullptr;
  // Version 1 has a flag and, when it is not zero, a front material after the loops. It and
  // version 2 have no back material of their own, so the back takes the front's; version 3 on
  // reads a reference, which may be null.
  if (version == 1) {
    uint32_t flag = 0;
    archive.ReadInt32(flag);
    if (flag != 0) {
      // The face record's own colour: the front material.
      TakeLoadedMaterial(ReadMaterialReference(archive));
    }
    // Asked for after the optional read above, so the back follows a front material that has just
    // been replaced.
    TakeLoadedBackMaterial(GetMaterial());
  } else if (version >= 3) {
    TakeLoadedBackMaterial(ReadMaterialReference(archive));
  } else {
    TakeLoadedBackMaterial(GetMaterial());
  }
  ShareLoadedTransparentMaterial();
}

// In files up to 7.0, a transparent material on one side also serves a side that has none. 6.4 and
// 7.0 pass the test, 7.1 and 8.0 do not, and an unknown version changes nothing. An opaque
// material stays on its own side.
void CFace::ShareLoadedTransparentMaterial() {
  const kestor::mfc::CVersionInfo* written = GetReadingFileVersion();
  if (written == nullptr || written->GetMajor() > 7 || (written->GetMajor() == 7 && written->GetMinor() > 0)) return;
  const auto transparent = [](const CMaterialBase* material) { return material != nullptr && material->IsTransparent(); };
  CMaterialBase* front = GetMaterial();
  if (m_backMaterial == nullptr && transparent(front)) {
    TakeLoadedBackMaterial(front);
  } else if (front == nullptr && transparent(m_backMaterial)) {
    TakeLoadedMaterial(m_backMaterial);
  }
}

// Falls back to the flat face normal when the face is in no component or the component has no
// vertex normals.
kestor::geometry::CVector3d CFace::GetNormalAtEdgeUse(const CEdgeUse& use) const {
  auto* component = dynamic_cast<CComponentBase*>(GetParentComponent());
  const IVertexNormals* normals = component != nullptr ? component->GetVertexNormals() : nullptr;
  return normals != nullptr ? normals->GetVertexNormal(use, GetNormal()) : GetNormal();
}

void CFace::SetSideMaterial(CMaterialBase* material, bool front) {
  if (front) {
    SetMaterial(material);
  } else {
    SetBackMaterial(material);
  }
}

namespace face_check_detail {
// The check's repair of a face that fits no plane: triangles in its component, each refitted,
// those of no area erased. False, with the face left as it was, when it cannot be triangulated;
// on success the face is erased.
bool ReplaceByPlanarTriangles(CFace& face) {
  auto* component = dynamic_cast<CComponentBase*>(face.GetParentComponent());
  std::vector<CFace*> triangles;
  // The new triangles go into the same component, so without one there is nowhere to put them and
  // the answer is false.
  if (component == nullptr || !face.Triangulate(component, nullptr, &triangles, nullptr, false)) return false;
  for (CFace* triangle : triangles) {
    // LengthTolerance serves as the limit for an area here. Slivers below it are removed through
    // the component, so that it does not go on listing them.
    if (std::abs(triangle->GetArea()) >= LengthTolerance) {
      triangle->RecomputePlane(nullptr, true);
    } else {
      component->RemoveAndEraseEntity(triangle);
    }
  }
  return true;
}
}  // namespace face_check_detail

// --- validity ------------------------------------------------------------------------------------

int32_t CFace::CheckValidity(int32_t mode, ValidityCache* cache) {
  // Hands RunValidityCheck two callbacks, the drawing element tests and the face's own. In the
  // second, findings that rule the face out return at once, while repairable ones gather in
  // pending and let the check go on.
  return RunValidityCheck(
      this, &s_runtimeClass, "CFace", cache, false, [&] { return CheckDrawingElementTests(mode, cache); },
      [&]() -> int32_t {
        const auto name = [this] { return GetDisplayName(); };
        CLoop* outer = GetOuterLoop();
        if (outer == nullptr) {
          AppendValidityProblem("The outer loop for %s is not valid\n", name().c_str());
          return kInvalid;
        }
        if (!outer->IsKindOf<CLoop>()) {
          AppendValidityProblem("The outer loop for %s is not valid\n", name().c_str());
          SetValidityResult(outer, kSeverelyBroken, cache);
          return kSeverelyBroken;
        }
        if (!outer->IsOuter()) {
          AppendValidityProblem("The outer loop for %s is not valid\n", name().c_str());
          SetValidityResult(outer, kInvalid, cache);
          return kInvalid;
        }
        int32_t pending = kValid;
        std::vector<CLoop*> removals;
        // The loops (of the first 64) whose own check walked the ring once and found it clean:
        // the walks for repeated edges and for the plane below would add nothing for them.
        uint64_t cleanRings = 0;
        for (uint32_t i = 0; i < m_loops.GetCount(); ++i) {
          CLoop* loop = m_loops[i];
          if (loop == nullptr || !loop->IsKindOf<CLoop>()) {
            AppendValidityProblem("Loop %d for %s is not a CLoop\n", static_cast<int32_t>(i), name().c_str());
            if (loop != nullptr) SetValidityResult(loop, kSeverelyBroken, cache);
            return kSeverelyBroken;
          }
          // Without a cache only the class of each loop is tested; its own check and its link back
          // to this face are skipped.
          if (cache == nullptr) continue;
          bool ringClean = false;
          // Only the plain report can mark a ring clean. In the other modes no bit is set, so the
          // later walks cover each loop.
          const int32_t loopResult = mode == kValidityReport && loop->HasRecordOf<CLoop>()
                                         ? loop->CheckValidityInFace(mode, cache, ringClean)
                                         : loop->CheckValidity(mode, cache);
          // Shifting a 64-bit value by 64 or more is undefined, so loops from index 64 on get no
          // bit and are walked again below.
          if (ringClean && i < 64 && loop->GetFace() == this) cleanRings |= uint64_t{1} << i;
          if (loopResult != kValid) {
            // A bad outer loop makes the whole face invalid, while a bad hole can be taken out.
            if (i == 0) {
              AppendValidityProblem("Loop %d of %s is an invalid outer loop\n", 0, name().c_str());
              return kInvalid;
            }
            if (mode == kValidityReportForSave) continue;
            AppendValidityProblem("Loop %d of %s is an invalid inner loop", static_cast<int32_t>(i), name().c_str());
            if (ReportValidityFixOrEndLine(this, mode)) {
              // Only noted here: removing it now would shift the indices this loop runs on.
              removals.push_back(loop);
            } else {
              pending = CombineValidityResults(pending, kRepairable);
            }
          }
          if (mode != kValidityReportForSave && loop->GetFace() != this) {
            AppendValidityProblem("%s does not reference %s", loop->GetDisplayName().c_str(), name().c_str());
            // Nothing here repairs it: the line ends without a fix.
            AppendValidityText(kestor_ustring(u"\n"));
            if (mode == kValidityRepair) return kInvalid;
            pending = CombineValidityResults(pending, kRepairable);
          }
        }
        // A check for saving ends here, before any test of repeated edges, back material or plane.
        if (mode == kValidityReportForSave) return pending;
        for (CLoop* loop : removals) {
          loop->SetChanged();
          SetChanged();
          const int32_t index = m_loops.Find(loop);
          if (index >= 0) m_loops.RemoveAt(static_cast<uint32_t>(index));
          // An edge that no component lists is reached only through the loop's uses: once they are
          // gone nothing would free it. The face's component lists it as a loose edge (not erased:
          // a use of another damaged face may still name it).
          std::vector<CEdge*> unlisted;
          loop->ForEachEdge([&](CEdge* edge) {
            if (edge == nullptr) return true;
            const auto* listing = dynamic_cast<const IEntityContainer*>(edge->GetParentComponent());
            // The parent pointer alone is not enough: the edge counts as listed only if that
            // component really contains it.
            if (listing == nullptr || !listing->Contains(edge)) unlisted.push_back(edge);
            return true;
          });
          // A ring can use the same edge twice, and it must be added to the component only once.
          std::sort(unlisted.begin(), unlisted.end());
          unlisted.erase(std::unique(unlisted.begin(), unlisted.end()), unlisted.end());
          loop->Erase();
          CEntity* parent = GetParentComponent();
          if (CComponentBase* owner = parent != nullptr ? parent->AsComponentBase() : nullptr) {
            for (CEdge* edge : unlisted) owner->AddEntity(edge);
          }
          ResetBounds();
        }
        if (mode == kValidityRepair) {
          // A repair may change the list.
          for (CLoop* loop : std::vector<CLoop*>(m_loops.begin(), m_loops.end())) {
            pending = CombineValidityResults(pending, loop->RemoveDegenerateEdges(mode, cache));
          }
        } else {
          for (uint32_t i = 0; i < m_loops.GetCount(); ++i) {
            if (i < 64 && (cleanRings >> i & 1u) != 0) continue;
            pending = CombineValidityResults(pending, m_loops[i]->RemoveDegenerateEdges(mode, cache));
          }
        }
        if (m_backMaterial != nullptr) {
          const kestor::mfc::CRuntimeClass* materialClass = MaterialRuntimeClass();
          // With no material class registered, any back material counts as not valid.
          if (materialClass == nullptr || !m_backMaterial->IsKindOf(materialClass)) {
            AppendValidityProblem("The back material for %s is not valid", name().c_str());
            if (ReportValidityFixOrEndLine(this, mode)) {
              SetChanged();
              // Cleared without ReleaseUse, since the object has just failed the test for being a
              // material.
              m_backMaterial = nullptr;
            } else {
              pending = CombineValidityResults(pending, kRepairable);
            }
          } else if (cache != nullptr) {
            const int32_t material = m_backMaterial->CheckValidity(mode, cache);
            // Results from kInvalid upwards end the check with the material's own result; a
            // repairable one is only added to pending.
            if (material >= kInvalid) {
              SetValidityResult(m_backMaterial, material, cache);
              return material;
            }
            if (material == kRepairable) pending = CombineValidityResults(pending, kRepairable);
          }
        }
        if (m_loops.IsEmpty()) {
          AppendValidityProblem("%s has no Loops\n", name().c_str());
          return kInvalid;
        }
        if (!m_plane.IsValid()) {
          AppendValidityProblem("The plane for %s is not valid\n", name().c_str());
          return kInvalid;
        }
        bool onPlane = true;
        // Clean rings had each start vertex found on the plane already.
        const uint32_t loopCount = m_loops.GetCount();
        // With 3 loops the full mask is (1 << 3) - 1 = 7, bits 0 to 2. Exactly 64 loops are walked
        // in full, because the shift would be undefined.
        const bool allClean = loopCount < 64 && cleanRings == (uint64_t{1} << loopCount) - 1;
        for (const CLoop* loop : m_loops) {
          if (allClean) break;
          loop->ForEachVertexPosition([&](const CPoint3d& p) {
            onPlane = m_plane.Distance(p) < LengthTolerance;
            // Answering false stops the walk at the first vertex off the plane.
            return onPlane;
          });
          if (!onPlane) break;
        }
        if (!onPlane) {
          AppendValidityProblem("The plane equation for %s is not valid", name().c_str());
          CPlane3d fitted;
          // The fit uses the outer loop only, so the holes are measured against it afterwards. In
          // repair mode the new plane is already stored by this call. If the fit fails, fitted may
          // be unwritten, and the loop below stops before reading it.
          bool fits = RecomputePlane(&fitted, mode == kValidityRepair);
          for (const CLoop* loop : m_loops) {
            if (!fits) break;
            loop->ForEachVertexPosition([&](const CPoint3d& p) {
              fits = fitted.Distance(p) < LengthTolerance;
              return fits;
            });
          }
          if (fits) {
            // Nothing is left to do in the first branch: RecomputePlane has stored the plane
            // already.
            if (ReportValidityFixOrEndLine(this, mode)) {
            } else {
              pending = CombineValidityResults(pending, kRepairable);
            }
          } else if (mode != kValidityRepair) {
            AppendValidityText(kestor_ustring(u"\n"));
            pending = CombineValidityResults(pending, kRepairable);
          } else if (pending >= kInvalid) {
            // The component erases a face that is invalid anyway: nothing to triangulate.
            AppendValidityText(kestor_ustring(u"\n"));
          } else {
            // Reported before the replacement, because on success this face is gone and can no
            // longer be named.
            ReportValidityFix(this, mode);
            if (!face_check_detail::ReplaceByPlanarTriangles(*this)) {
              AppendValidityText(kestor_ustring(u"\n"));
              return kInvalid;
            }
            // This face is erased now: nothing of it may be touched.
            return pending;
          }
        }
        return pending;
      });
}

// --- enumerators ---------------------------------------------------------------------------------

CEnumLoop* CFace::NewLoopEnumerator() const { return new CEnumLoopArray(m_loops); }
CEnumEdgeUse* CFace::NewEdgeUseEnumerator() const { return new CEnumEdgeUseFace(*this); }
CEnumEdge* CFace::NewEdgeEnumerator() const { return new CEnumEdgeFace(*this); }
CEnumVertex* CFace::NewVertexEnumerator() const { return new CEnumVertexFace(*this); }

// The end is told by false, not by a null loop: an empty slot is handed out as null with the
// answer true.
bool CEnumLoopArray::Next(CLoopBase*& loop) {
  if (m_index >= m_loops->GetCount()) return false;
  loop = (*m_loops)[m_index++];
  return true;
}

void CEnumEdgeUseFace::Reset() {
  m_loops.Reset();
  m_current.reset();
  m_finished = false;
}

// Draws from the current loop until it runs out, then opens the next. Null loops and loops without
// uses are passed over by going round again. An outer loop of 4 uses and a hole of 3 give 7 uses,
// then false until Reset. The forward flag concerns only the walk within a loop; the loops
// themselves come in list order.
bool CEnumEdgeUseFace::Next(CEdgeUseBase*& use, bool forward) {
  while (!m_finished) {
    if (m_current != nullptr && m_current->Next(use, forward)) return true;
    CLoopBase* loop = nullptr;
    if (!m_loops.Next(loop)) {
      m_finished = true;
      break;
    }
    m_current = loop != nullptr ? std::make_unique<CEnumEdgeUseLoop>(*static_cast<CLoop*>(loop)) : nullptr;
  }
  return false;
}

// One edge per use, so an edge used twice by the face comes twice. At the end, edge is left
// unwritten.
bool CEnumEdgeFace::Next(CEdge*& edge) {
  CEdgeUseBase* use = nullptr;
  if (!m_uses.Next(use)) return false;
  edge = use->GetEdge();
  return true;
}

// Takes the start vertex of each use, which gives each corner of a closed ring once, in the order
// of the uses.
bool CEnumVertexFace::Next(CVertex*& vertex) {
  CEdgeUseBase* use = nullptr;
  if (!m_uses.Next(use)) return false;
  vertex = static_cast<CEdgeUse*>(use)->GetStartVertex();
  return true;
}
