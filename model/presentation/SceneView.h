#pragma once
// ISceneView: the host application's drawing view as scenes and their transitions reach it. The
// library implements none; a host hands one in (activation also runs without one).

class CCamera;
class CModelContext;
class CRenderingOptions;

// The view's current camera with the aspect ratio of the view.
struct SceneViewCamera {
  const CCamera* camera = nullptr;
  double aspectRatio = 1.0;
};

class ISceneView {
 public:
  virtual CModelContext* GetModel() = 0;
  virtual SceneViewCamera GetCurrentCamera() = 0;
  // The camera being edited in the view; null when the view has none.
  virtual const CCamera* GetEditCamera() = 0;
  // Seconds the last frame took to draw.
  virtual double GetLastFrameTime() = 0;
  // Seconds one frame is expected to take.
  virtual double GetFrameDuration() = 0;
  // Asks the host to run the animation again after `delay` seconds.
  virtual void RequestNextFrame(double delay) = 0;
  virtual void SetCamera(const CCamera& camera, double time) = 0;
  virtual CRenderingOptions* GetRenderingOptions() = 0;

 protected:
  ~ISceneView() = default;
};
