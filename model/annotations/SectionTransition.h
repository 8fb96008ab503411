#pragma once
// The section planes of a scene transition: a plane that replaces another in the same component
// swings from the old plane to its own, one that becomes active slides in from outside the
// component's contents, one that stops being active slides out.

#include "PageTransition.h"
#include "Plane3d.h"
#include "Point3d.h"
#include "UnitVector3d.h"

#include <memory>
#include <vector>

class CDrawingElement;
class CSectionPlane;
class ISceneView;

class SectionTransition final : public ISectionTransition {
 public:
  // Either plane may be null (not both); each given one has a parent.
  SectionTransition(CSectionPlane* source, CSectionPlane* target, ISceneView* view, bool cutsShown);

  void Update(double t) override;
  void Finish() override;

  // The plane shown at t.
  kestor::geometry::CPlane3d PlaneAt(double t) const;
  const kestor::geometry::CPlane3d& GetSourcePlane() const noexcept { return m_sourcePlane; }
  const kestor::geometry::CPlane3d& GetTargetPlane() const noexcept { return m_targetPlane; }
  const kestor::geometry::CUnitVector3d& GetAxis() const noexcept { return m_axis; }
  CSectionPlane* GetSource() const noexcept { return m_source; }
  CSectionPlane* GetTarget() const noexcept { return m_target; }

 private:
  CSectionPlane* m_source;
  CSectionPlane* m_target;
  kestor::geometry::CPlane3d m_sourcePlane{0.0, 0.0, 1.0, 0.0};
  kestor::geometry::CPlane3d m_targetPlane{0.0, 0.0, 1.0, 0.0};
  kestor::geometry::CPoint3d m_sourceCentre;
  kestor::geometry::CPoint3d m_targetCentre;
  kestor::geometry::CUnitVector3d m_axis{0.0, 0.0, 1.0};
  bool m_activateSource = true;
  bool m_cutsShown;
};

// Null when source and target are the same plane, both are null, or a given plane has no parent.
std::unique_ptr<SectionTransition> MakeSectionTransition(CSectionPlane* source, CSectionPlane* target,
                                                         ISceneView* view, bool cutsShown);
// Pairs the active planes with the scene's by parent component (both lists consumed).
SectionTransitionList MakeSectionTransitions(std::vector<CDrawingElement*> current,
                                             std::vector<CDrawingElement*> scenePlanes, ISceneView* view,
                                             bool cutsShown);
