#pragma once
// Camera paths: for every t from 0 to 1 a camera between a start and a target camera, as a scene
// transition shows them. The linear path slides the eye and turns the view direction and up
// vector about fixed axes; the helical path swings the eye around an axis (around the model when
// the cameras look at it from different sides); the cubic path follows a Bezier curve through
// both eyes and is never chosen by MakeCameraPath.

#include "Bezier.h"
#include "Camera.h"
#include "Point3d.h"
#include "UnitVector3d.h"

#include <memory>

class CCameraPath {
 public:
  CCameraPath(const CCamera& start, const CCamera& target);
  virtual ~CCameraPath() = default;
  CCameraPath(const CCameraPath&) = delete;
  CCameraPath& operator=(const CCameraPath&) = delete;

  // Fills `camera` with the path's camera at t.
  void GetCamera(double t, CCamera& camera) const;
  virtual kestor::geometry::CPoint3d GetEye(double t) const;
  virtual kestor::geometry::CUnitVector3d GetDirection(double t) const;
  kestor::geometry::CUnitVector3d GetUp(double t) const;

  bool DirectionTurns() const noexcept { return m_directionTurns; }
  double GetDirectionAngle() const noexcept { return m_directionAngle; }

 protected:
  CCamera m_start;
  CCamera m_target;
  bool m_directionTurns = false;
  kestor::geometry::CUnitVector3d m_directionAxis;
  double m_directionAngle = 0.0;
  bool m_upTurns = false;
  kestor::geometry::CUnitVector3d m_upAxis;
  double m_upAngle = 0.0;
};

class CCameraPathHelical : public CCameraPath {
 public:
  CCameraPathHelical(const CCamera& start, const CCamera& target);

  kestor::geometry::CPoint3d GetEye(double t) const override;
  kestor::geometry::CUnitVector3d GetDirection(double t) const override;

  bool IsHelical() const noexcept { return m_helical; }
  bool DirectionFollowsHelix() const noexcept { return m_directionFollows; }
  const kestor::geometry::CPoint3d& GetCentre() const noexcept { return m_centre; }
  const kestor::geometry::CUnitVector3d& GetAxis() const noexcept { return m_z; }

  struct CylinderCoordinates {
    double r = 0.0;
    double phi = 0.0;
    double h = 0.0;
  };
  const CylinderCoordinates& GetStartCoordinates() const noexcept { return m_startCoordinates; }
  const CylinderCoordinates& GetTargetCoordinates() const noexcept { return m_targetCoordinates; }

 private:
  CylinderCoordinates CylinderOf(const kestor::geometry::CPoint3d& point,
                                 const kestor::geometry::CVector3d& direction) const;

  bool m_helical = false;
  bool m_directionFollows = false;
  kestor::geometry::CPoint3d m_centre;
  kestor::geometry::CUnitVector3d m_x;
  kestor::geometry::CUnitVector3d m_y;
  kestor::geometry::CUnitVector3d m_z;
  CylinderCoordinates m_startCoordinates;
  CylinderCoordinates m_targetCoordinates;
  double m_psi = 0.0;
  double m_chi = 0.0;
  kestor::geometry::CUnitVector3d m_tiltAxis;
};

class CCameraPathCubic : public CCameraPath {
 public:
  CCameraPathCubic(const CCamera& start, const CCamera& target);

  kestor::geometry::CPoint3d GetEye(double t) const override;
  kestor::geometry::CUnitVector3d GetDirection(double t) const override;

 private:
  kestor::geometry::CBezier3d m_curve;
  bool m_reversed = false;
};

// The linear or the helical path between the two cameras.
std::unique_ptr<CCameraPath> MakeCameraPath(const CCamera& start, const CCamera& target);

// The midpoint of the two eyes, or of the two view-line points nearest the active model's centre
// when that centre lies in front of both cameras.
kestor::geometry::CPoint3d CameraPathModelMidpoint(const CCamera& start, const CCamera& target);
