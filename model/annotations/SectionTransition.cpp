/*
 * Moves section planes step by step from one state of the model to the next.
 * MakeSectionTransitions pairs the active planes with those wanted next, and the constructor fixes
 * for each pair both end planes, their centres and a turning axis. PlaneAt works out the plane for
 * a t from 0 to 1 from these values alone, Update writes it into the live plane, and Finish writes
 * the exact end state. For a disappearing plane Update has to run before Finish, because Update
 * activates the plane and switches hidden cuts on, and Finish undoes both.
 */
#include "SectionTransition.h"

#include "BoundingBox3d.h"
#include "Camera.h"
#include "Component.h"
#include "ModelContext.h"
#include "NotificationCenter.h"
#include "PresentationModel.h"
#include "RenderingOptions.h"
#include "SceneView.h"
#include "SectionPlane.h"
#include "UndoRecording.h"

#include <algorithm>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;

namespace section_transition_detail {

constexpr const char* kSectionTransitionNotification = "Section Transition";
constexpr double kPlaneTolerance = 0.001;

// A parent of neither kind gives a default box, which callers test with IsValid before using its
// centre or diagonal.
CBoundingBox3d ParentBounds(const CSectionPlane& plane) {
  CEntity* parent = plane.GetParent();
  if (auto* component = dynamic_cast<CComponent*>(parent)) return component->GetBounds();
  if (auto* host = dynamic_cast<ISectionPlaneHost*>(parent)) return host->GetBounds();
  return CBoundingBox3d();
}

CPoint3d BoxCentre(const CBoundingBox3d& box) { return box.IsValid() ? box.Center() : CPoint3d(0, 0, 0); }

// The fourth coefficient is minus the dot product of normal and point: normal (0, 0, 1) through
// (0, 0, 5) gives 0, 0, 1, -5.
CPlane3d PlaneThrough(const CVector3d& normal, const CPoint3d& point) {
  return CPlane3d(normal.x, normal.y, normal.z, -normal.Dot(point - CPoint3d(0, 0, 0)));
}

// The section-cut display bit of the current model's rendering options.
void ToggleSectionCuts() {
  IPresentationModel* model = AsPresentationModel(GetActiveModel());
  CRenderingOptions* options = model != nullptr ? model->GetModelRenderingOptions() : nullptr;
  // This flips the bit rather than setting it, so calls have to come in pairs to restore the
  // earlier display.
  if (options != nullptr) options->ToggleSectionDisplayBits(2);
}

void PostSectionTransition(CSectionPlane* plane) {
  CNotificationCenter::Instance().PostNotification(kSectionTransitionNotification, plane);
}

SectionTransitionList MakeTransitionsForScene(std::vector<CDrawingElement*> current,
                                              std::vector<CDrawingElement*> scenePlanes, ISceneView* view,
                                              bool cutsShown) {
  return MakeSectionTransitions(std::move(current), std::move(scenePlanes), view, cutsShown);
}

// Scene transitions find their section planes through this maker.
const bool g_installed = [] {
  // Runs during static initialisation, so no other code has to call an install function.
  SetSectionTransitionMaker(&MakeTransitionsForScene);
  return true;
}();

}  // namespace section_transition_detail

using namespace section_transition_detail;

SectionTransition::SectionTransition(CSectionPlane* source, CSectionPlane* target, ISceneView* view, bool cutsShown)
    : m_source(source), m_target(target), m_cutsShown(cutsShown) {
  if (source != nullptr && target != nullptr) {
    m_sourcePlane = source->GetPlane();
    m_targetPlane = target->GetPlane();
    // The projected centres are anchor points close to the component's contents; PlaneAt slides
    // the plane from one to the other.
    m_sourceCentre = m_sourcePlane.Project(BoxCentre(ParentBounds(*source)));
    m_targetCentre = m_targetPlane.Project(BoxCentre(ParentBounds(*target)));
    const CUnitVector3d nA(m_sourcePlane.Normal());
    const CUnitVector3d nB(m_targetPlane.Normal());
    // A straight blend of opposite normals would reach the zero vector at t = 0.5, where no plane
    // is defined, hence the separate case.
    if (!nA.IsEqual(-1.0 * nB, kestor::geometry::LengthTolerance)) {
      // Not opposite: the normals are blended.
      m_axis = CUnitVector3d();
    } else {
      // Opposite: turn about a line within the plane, facing the camera.
      const CCamera* camera = view != nullptr ? view->GetCurrentCamera().camera : nullptr;
      const CVector3d up = camera != nullptr ? CVector3d(camera->GetUp()) : CVector3d(0, 0, 1);
      const CVector3d direction = camera != nullptr ? CVector3d(camera->GetDirection()) : CVector3d(0, 1, 0);
      // f lies in the plane at right angles to up, so f x nA is up flattened into the plane. It
      // vanishes when the normal is parallel to up.
      CUnitVector3d f(nA.CrossProduct(up));
      if (!f.IsNonZero()) {
        // Any direction off the normal serves: the camera's direction, else a world axis.
        f = CUnitVector3d(nA.CrossProduct(direction));
        // The world axis is picked to be clearly off the normal, so this last product cannot
        // vanish.
        if (!f.IsNonZero()) f = CUnitVector3d(nA.CrossProduct(std::fabs(nA.x) < 0.9 ? CVector3d(1, 0, 0) : CVector3d(0, 1, 0)));
      }
      m_axis = CUnitVector3d(f.CrossProduct(nA));
      // The sign makes the halfway normal, m_axis x nA, point along the view direction and not
      // against it. With nA (1, 0, 0) and no camera the axis is (0, 0, 1) and the halfway normal
      // (0, 1, 0).
      if (m_axis.CrossProduct(nA).Dot(direction) < 0.0) m_axis = CUnitVector3d(-1.0 * m_axis);
    }
    return;
  }
  // With one plane given, both end planes share its normal and PlaneAt changes only the offset. A
  // diagonal of 10 puts the outside plane 5 behind the centre.
  CSectionPlane* present = source != nullptr ? source : target;
  const CPlane3d own = present->GetPlane();
  const CBoundingBox3d box = ParentBounds(*present);
  const CPoint3d centre = BoxCentre(box);
  const CUnitVector3d n(own.Normal());
  const double diagonal = box.IsValid() ? box.Diagonal() : 0.0;
  // Half a diagonal behind the centre the plane cuts nothing of the component.
  const CPlane3d outside = PlaneThrough(n, centre - (diagonal / 2.0) * n);
  m_sourcePlane = source != nullptr ? own : outside;
  m_targetPlane = target != nullptr ? own : outside;
  m_sourceCentre = m_sourcePlane.Project(centre);
  m_targetCentre = m_targetPlane.Project(centre);
  m_axis = CUnitVector3d();
}

CPlane3d SectionTransition::PlaneAt(double t) const {
  const CPoint3d centre = m_sourceCentre + (m_targetCentre - m_sourceCentre) * t;
  const CVector3d nA = m_sourcePlane.Normal();
  const CVector3d nB = m_targetPlane.Normal();
  CVector3d n;
  if (!m_axis.IsNonZero()) {
    n = nA + (nB - nA) * t;
  } else {
    // The half turn is made of two quarter blends, nA to m and m to nB, since neither pair is
    // opposite. At t = 0.25 the normal is midway between nA and m, 45 degrees into the 180.
    const CVector3d m = CUnitVector3d(m_axis.CrossProduct(nA));
    n = t * 180.0 <= 90.0 ? nA + (m - nA) * (2.0 * t) : m + (nB - m) * (2.0 * (t - 0.5));
  }
  n.Normalize();
  return PlaneThrough(n, centre);
}

void SectionTransition::Update(double t) {
  const CPlane3d plane = PlaneAt(t);
  UndoRecordingSuspendScope quiet;
  // When one plane replaces another, the new one carries the whole motion, starting from the old
  // one's position.
  CSectionPlane* moving = m_target;
  if (moving == nullptr) {
    moving = m_source;
    if (m_activateSource) {
      // A disappearing plane is shown while it slides out.
      m_source->Activate();
      m_activateSource = false;
      if (!m_cutsShown) ToggleSectionCuts();
    }
  }
  // A step within the tolerance keeps the cached slice, which would otherwise be rebuilt for no
  // visible change.
  if (!moving->GetPlane().IsEqual(plane, true, kPlaneTolerance)) {
    moving->SetChanged();
    moving->SetPlane(plane);
    moving->ClearSliceCache();
  }
  if (m_cutsShown) PostSectionTransition(moving);
}

void SectionTransition::Finish() {
  UndoRecordingSuspendScope quiet;
  if (m_target != nullptr) {
    // The stored plane is written, not PlaneAt(1), so no rounding from the blend remains.
    m_target->SetPlane(m_targetPlane);
    if (m_cutsShown) PostSectionTransition(m_target);
    return;
  }
  // The vanished plane gets its own position back, so it is not left outside the component for its
  // next use.
  m_source->SetPlane(m_sourcePlane);
  if (m_cutsShown) PostSectionTransition(m_source);
  if (m_source->IsActive()) m_source->Deactivate();
  if (!m_cutsShown) ToggleSectionCuts();
}

std::unique_ptr<SectionTransition> MakeSectionTransition(CSectionPlane* source, CSectionPlane* target,
                                                         ISceneView* view, bool cutsShown) {
  // This also catches two nulls, so the constructor can rely on having at least one plane.
  if (source == target) return nullptr;
  if ((source != nullptr && source->GetParent() == nullptr) || (target != nullptr && target->GetParent() == nullptr)) {
    return nullptr;
  }
  return std::make_unique<SectionTransition>(source, target, view, cutsShown);
}

SectionTransitionList MakeSectionTransitions(std::vector<CDrawingElement*> current,
                                             std::vector<CDrawingElement*> scenePlanes, ISceneView* view,
                                             bool cutsShown) {
  SectionTransitionList list;
  std::vector<CSectionPlane*> scene;
  scene.reserve(scenePlanes.size());
  for (CDrawingElement* element : scenePlanes) {
    if (auto* plane = dynamic_cast<CSectionPlane*>(element)) scene.push_back(plane);
  }
  // Works from the back of the list. With current {A in P, B in Q} and scene {C in P, D in R} the
  // result is B sliding out, A turning into C, then D sliding in.
  while (!current.empty()) {
    auto* plane = dynamic_cast<CSectionPlane*>(current.back());
    current.pop_back();
    if (plane == nullptr) continue;
    CSectionPlane* found = nullptr;
    const auto same = std::find_if(scene.begin(), scene.end(),
                                   [&](CSectionPlane* candidate) { return candidate->GetParent() == plane->GetParent(); });
    if (same != scene.end()) {
      found = *same;
      // Taken out even when it is the very same plane: the pair then yields no transition, and the
      // loop below does not mistake the plane for a new one.
      scene.erase(same);
    }
    if (auto transition = MakeSectionTransition(plane, found, view, cutsShown)) list.push_back(std::move(transition));
  }
  while (!scene.empty()) {
    CSectionPlane* plane = scene.back();
    scene.pop_back();
    if (auto transition = MakeSectionTransition(nullptr, plane, view, cutsShown)) list.push_back(std::move(transition));
  }
  return list;
}
