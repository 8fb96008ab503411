#pragma once
// Scene transitions: the host asks a scene for a transition and drives it frame by frame. One
// fraction, growing from 0 to 1 over the scene's transition time in wall-clock seconds (paused
// time excluded), moves the view's camera along a camera path, runs the sun time towards the
// scene's, moves the changed section planes, blends the view's rendering-option colours and fades
// the screen images.

#include "CameraPath.h"
#include "ShadowInfo.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class CDrawingElement;
class CRenderingOptions;
class CViewPage;
class CWatermarkTransition;
class ISceneView;

// The host's handle on a running animation.
class IAnimation {
 public:
  virtual ~IAnimation() = default;
  // One frame; false once the animation has finished.
  virtual bool NextFrame(ISceneView* view) = 0;
  virtual void Finish() = 0;
  virtual void SetPaused(bool on) = 0;
  // Deletes the object.
  virtual int32_t Release() = 0;
};

// A stopwatch over the host's performance counter, or its wall clock where it has no counter.
class CTransitionClock {
 public:
  CTransitionClock();
  void Restart();
  double Elapsed() const;

 private:
  bool m_usesCounter = false;
  int64_t m_frequency = 0;
  int64_t m_startCount = 0;
  int64_t m_lastCount = 0;
  double m_startTime = 0.0;
  double m_lastTime = 0.0;
};

// One section plane's animation. The section-plane layer makes them; a scene transition only
// steps and ends them.
class ISectionTransition {
 public:
  virtual ~ISectionTransition() = default;
  virtual void Update(double t) = 0;
  virtual void Finish() = 0;
};
using SectionTransitionList = std::vector<std::unique_ptr<ISectionTransition>>;
// Pairs the model's active section planes with the scene's (both lists consumed).
using SectionTransitionMaker = SectionTransitionList (*)(std::vector<CDrawingElement*> current,
                                                          std::vector<CDrawingElement*> scenePlanes, ISceneView* view,
                                                          bool cutsShown);
// Installed by the layer that owns section planes; answers the previous maker.
SectionTransitionMaker SetSectionTransitionMaker(SectionTransitionMaker maker) noexcept;

// The view's rendering options on their way from one set to another.
class COptionsBlend {
 public:
  // Copies both (with undo recording suspended).
  COptionsBlend(const CRenderingOptions& start, const CRenderingOptions& end);
  ~COptionsBlend();
  COptionsBlend(const COptionsBlend&) = delete;
  COptionsBlend& operator=(const COptionsBlend&) = delete;

  void Apply(double t, CRenderingOptions& target) const;

 private:
  CRenderingOptions* m_start;
  CRenderingOptions* m_end;
};

class CPageTransition final : public IAnimation {
 public:
  // Made by CViewPage::CreateTransition.
  CPageTransition(ISceneView* view, CViewPage* from, CViewPage* to, double duration);
  ~CPageTransition() override;
  CPageTransition(const CPageTransition&) = delete;
  CPageTransition& operator=(const CPageTransition&) = delete;

  bool NextFrame(ISceneView* view) override;
  // Ends the section-plane and screen-image animations, once.
  void Finish() override;
  void SetPaused(bool on) override;
  int32_t Release() override;

  int32_t GetFrameCount(ISceneView* view) const;
  int64_t GetShadowTimeAt(double fraction) const;
  // Shows the last fraction again.
  void Redraw(ISceneView* view);

  bool IsFinished() const noexcept { return m_finished; }
  double GetFraction() const noexcept { return m_fraction; }
  bool AnimatesCamera() const noexcept { return m_animateCamera; }
  bool AnimatesShadow() const noexcept { return m_animateShadow; }
  const CCameraPath* GetCameraPath() const noexcept { return m_cameraPath.get(); }
  std::size_t GetSectionTransitionCount() const noexcept { return m_sectionTransitions.size(); }
  bool HasOptionsBlend() const noexcept { return m_optionsBlend != nullptr; }
  bool HasScreenImageTransition() const noexcept { return m_screenImages != nullptr; }
  int32_t GetTimeOfDayDifference() const noexcept { return m_timeOfDayDifference; }
  int32_t GetDayDifference() const noexcept { return m_dayDifference; }

 private:
  void Start();
  void Step(double t, ISceneView* view);
  void End(ISceneView* view);
  CShadowInfo* ModelShadowInfo(ISceneView* view) const;

  CViewPage* m_from;
  CViewPage* m_to;
  bool m_started = false;
  std::optional<CShadowInfo> m_startShadow;
  std::optional<CShadowInfo> m_targetShadow;
  bool m_animateCamera;
  bool m_animateShadow = false;
  double m_duration;
  CTransitionClock m_frameClock;
  CTransitionClock m_pauseClock;
  double m_totalPaused = 0.0;
  bool m_paused = false;
  int32_t m_frameCounter = 0;
  bool m_finished = false;
  double m_fraction = 0.0;
  std::unique_ptr<CCameraPath> m_cameraPath;
  CCamera m_targetCamera;
  int64_t m_shadowStartTime;
  int32_t m_timeOfDayDifference = 0;
  int32_t m_dayDifference = 0;
  SectionTransitionList m_sectionTransitions;
  std::unique_ptr<COptionsBlend> m_optionsBlend;
  std::unique_ptr<CWatermarkTransition> m_screenImages;
};
