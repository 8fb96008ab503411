/*
 * Gives drawing and picking tests a view whose answers come from plain public fields: a test sets
 * the fields, runs the code under test and then reads what was recorded. ViewPicker holds a
 * ViewDouble by reference and hands it out as its drawing context, so both can be exercised on one
 * camera. Its hit results are scripted by the test, not computed from geometry. The free functions
 * at the end turn the helper's raw call log into points and primitive kinds that are easy to
 * compare.
 */
#pragma once
// A view double for the drawing of texts and dimensions: a parallel camera at an eye point with
// a viewport of pixels of a fixed model size, window pixels from the top-left, depth 0 at the
// near and 1 at the far distance. It records colours, line widths, stipples and pushed
// transformations; drawing goes to a recording helper.

#include "../../materials/tests/GLTestSupport.h"
#include "AnnotationTestSupport.h"
#include "ViewInterfaces.h"

#include <cmath>
#include <vector>

namespace annotation_test {

class ViewDouble final : public entity_test::QuietDrawingContext {
 public:
  using CPoint3d = kestor::geometry::CPoint3d;
  using CVector3d = kestor::geometry::CVector3d;
  using CTransformation3d = kestor::geometry::CTransformation3d;

  // The helper starts as the view's own recorder; a test can point the field elsewhere, or to
  // null, before drawing.
  ViewDouble() { helper = &recording; }

  // Looks along `direction` from `from` with the model's z axis up (else y).
  void LookAlong(const CVector3d& direction, const CPoint3d& from) {
    view = direction;
    // Projection uses dot products with this vector as distances, so it must have unit length. A
    // test that writes the field directly has to keep to that.
    view.Normalize();
    eye = from;
  }
  CVector3d CameraX() const { return GetCameraXAxis(); }
  CVector3d CameraY() const { return GetCameraYAxis(); }

  kestor::geometry::CLine3d GetEyeLine() const override {
    return kestor::geometry::CLine3d(eye, kestor::geometry::CUnitVector3d(view));
  }
  CTransformation3d GetInstancePathTransform() const override { return path; }
  CPoint3d GetEyePoint() const override { return eye; }
  CVector3d GetViewDirection() const override { return view; }
  double GetViewportWidth() const override { return width; }
  double GetViewportHeight() const override { return height; }
  // Drops the offset from the eye onto the camera axes. With the default fields, a point 1 unit
  // along camera x and 101 ahead gives x = 1 / 0.01 + 400 = 500, y = 300 and depth (101 - 1) / 200
  // = 0.5. Points outside the viewport or the depth range still succeed, with values beyond the
  // limits.
  bool ProjectToScreen(const CPoint3d& point, CPoint3d& window) const override {
    const CVector3d d = point - eye;
    window.x = d.Dot(CameraX()) / pixel + width / 2;
    window.y = height / 2 - d.Dot(CameraY()) / pixel;
    window.z = (d.Dot(view) - nearDistance) / (farDistance - nearDistance);
    return true;
  }
  // The inverse of ProjectToScreen: window (500, 300, 0.5) gives u = 1, v = 0 and a distance of 1
  // + 0.5 * 200 = 101 ahead of the eye.
  bool UnprojectFromScreen(const CPoint3d& window, CPoint3d& point) const override {
    const double u = (window.x - width / 2) * pixel;
    const double v = (height / 2 - window.y) * pixel;
    point = eye + CameraX() * u + CameraY() * v + view * (nearDistance + window.z * (farDistance - nearDistance));
    return true;
  }
  // The point is ignored because a parallel camera has one scale at every depth: 10 pixels are 0.1
  // units by default.
  double GetModelLengthOfPixels(const CPoint3d&, double pixels) const override { return pixels * pixel; }
  kestor::geometry::CLine3d GetPickLine() const override { return GetEyeLine(); }
  uint32_t GetPassFlags() const override { return passFlags; }
  // Only records: neither the projection nor the path transform changes, and a pop leaves the list
  // as it is. Balanced drawing therefore ends with pops equal to the size of pushed.
  void PushTransformation(const CTransformation3d& t, bool) override { pushed.push_back(t); }
  void PopTransformation() override { ++pops; }
  void SetColor(kestor::utils::CColor c) override { colors.push_back(c); }
  void SetLineWidth(double w) override { widths.push_back(w); }
  void SetLineStipple(uint32_t pattern) override { stipples.push_back(pattern); }
  kestor::gl::IDrawingHelper* GetDrawingHelper() const override { return helper; }
  const ISectionCuts* GetSectionCutPlanes() const override { return cuts; }
  int32_t GetDrawingMode() const override { return drawingMode; }
  int32_t GetContextKind() const override { return kind; }
  double GetNearDistance() const override { return nearDistance; }
  double GetFarDistance() const override { return farDistance; }
  double GetTextPlacementDistance() const override { return textDistance; }
  bool HasGLAccess() const override { return depthBuffer; }
  // The value is written even when the answer is false, and the same flag drives HasGLAccess, so
  // the two agree.
  bool ReadDepth(int32_t, int32_t, float& value) const override {
    value = depth;
    return depthBuffer;
  }

  gl_test::RecordingDrawingHelper recording;
  kestor::gl::IDrawingHelper* helper = nullptr;
  const ISectionCuts* cuts = nullptr;
  CTransformation3d path;
  CPoint3d eye{0.0, 0.0, 100.0};
  CVector3d view{0.0, 0.0, -1.0};
  double width = 800;
  double height = 600;
  // Model units per pixel; with the default size the viewport spans 8 by 6 units.
  double pixel = 0.01;
  double nearDistance = 1.0;
  double farDistance = 201.0;
  double textDistance = 50.0;
  uint32_t passFlags = kAnnotationPass;
  int32_t drawingMode = 0;
  int32_t kind = 0;
  bool depthBuffer = false;
  float depth = 1.0f;
  std::vector<kestor::utils::CColor> colors;
  std::vector<double> widths;
  std::vector<uint32_t> stipples;
  std::vector<CTransformation3d> pushed;
  int pops = 0;
};

// A picker over a view: it records the segments offered and answers in turn.
class ViewPicker final : public entity_test::QuietPicker<> {
 public:
  // Keeps a reference, so the view must outlive the picker.
  explicit ViewPicker(ViewDouble& view) : m_view(view) {}
  int32_t GetPickMode() const override { return mode; }
  bool AcceptsElement(const CDrawingElement*) const override { return true; }
  bool TakesEveryEdge() const override { return false; }
  int32_t GetState() const override { return 0; }
  kestor::geometry::CLine3d GetPickRay() const override { return ray; }
  double GetPickTolerance(const kestor::geometry::CPoint3d&) const override { return 0.001; }
  int32_t TestPoint(const kestor::geometry::CPoint3d&) override { return Next(); }
  int32_t TestSegment(const kestor::geometry::CPoint3d& a, const kestor::geometry::CPoint3d& b) override {
    // Stored before Next() runs, because Next() picks the answer by the number of segments so far.
    segments.emplace_back(a, b);
    return Next();
  }
  int32_t TestBox(const kestor::geometry::CBoundingBox3d&) override {
    ++boxes;
    return boxAnswer;
  }
  int32_t TestLine(const kestor::geometry::CBoundedLine3d&) override { return Next(); }
  kestor::geometry::CPlane3d GetBoundingPlane(int32_t) const override { return {}; }
  IDrawingContext* GetDrawingContext() const override { return &m_view; }
  const IRenderingSettings& GetRenderingOptions() const override { return m_view.options; }
  const ISectionCuts* GetSectionCutPlanes() const override { return cuts; }

  int32_t mode = kPickPoint;
  const ISectionCuts* cuts = nullptr;
  // Independent of the view's eye line; a test that depends on the ray sets it here.
  kestor::geometry::CLine3d ray;
  std::vector<int32_t> answers{0};
  int32_t boxAnswer = kPickHit;
  int boxes = 0;
  std::vector<std::pair<kestor::geometry::CPoint3d, kestor::geometry::CPoint3d>> segments;

 private:
  // The n-th segment takes the n-th answer, and the last answer repeats once they run out: with
  // answers {5, 6}, three segments get 5, 6, 6. Points and lines do not advance the count, and
  // before the first segment they get the first answer. The list must hold at least one entry.
  int32_t Next() {
    const std::size_t n = segments.size();
    return answers[std::min(std::max<std::size_t>(n, 1), answers.size()) - 1];
  }
  ViewDouble& m_view;
};

// Vertices of the recorded calls, as points.
inline std::vector<kestor::geometry::CPoint3d> Vertices(const gl_test::RecordingDrawingHelper& helper) {
  std::vector<kestor::geometry::CPoint3d> points;
  // Relies on each recorded Vertex3d call holding its three coordinates as the first arguments.
  for (const gl_test::Call& call : helper.Named("Vertex3d")) points.emplace_back(call.args[0], call.args[1], call.args[2]);
  return points;
}

// The primitives begun, in order.
inline std::vector<int> Primitives(const gl_test::RecordingDrawingHelper& helper) {
  std::vector<int> kinds;
  for (const gl_test::Call& call : helper.Named("Begin")) kinds.push_back(static_cast<int>(call.args[0]));
  return kinds;
}

}  // namespace annotation_test
