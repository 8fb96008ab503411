/*
 * Drives one scene change from the values captured at construction to those of the target scene.
 * The constructor decides which parts move, and each part left out stays null, empty or false so
 * that later steps skip it. NextFrame is the engine: it measures the average frame length, turns
 * it into a new fraction and hands that to Step, or calls End once the remaining time is used up.
 * End sets the exact target values and then calls Finish, which closes the section and image
 * animations. Start runs once, before any frame, and sets the sun offsets and the frame clock that
 * the later arithmetic relies on.
 */
#include "PageTransition.h"

#include "Color.h"
#include "ModelContext.h"
#include "PlandrixPage.h"
#include "PresentationModel.h"
#include "RenderingOptions.h"
#include "SceneView.h"
#include "SunPosition.h"
#include "UndoRecording.h"
#include "ViewPage.h"
#include "Watermark.h"
#include "host/HostTime.h"

#include <algorithm>
#include <cmath>
#include <ctime>

using kestor::utils::CColor;

namespace page_transition_detail {

// Floor in seconds for a frame, equal to 25 frames a second. It bounds the step in NextFrame and
// the estimate in GetFrameCount, and spaces out the requests for further frames.
constexpr double kMinimumStep = 0.04;
constexpr int64_t kSecondsPerDay = 86400;

// While this is null, the constructor builds no section-plane animations and the rest of the
// transition runs without them.
SectionTransitionMaker g_sectionTransitionMaker = nullptr;

// Blend weighs its first colour by t: the end colour goes first, so t = 0 gives the start.
CColor BlendColor(CColor start, CColor end, double t) { return CColor::Blend(end, start, t); }
// Gives a at t = 0 and b at t = 1; 10 and 30 at t = 0.25 give 7.5 + 7.5 = 15.
double BlendNumber(double a, double b, double t) { return a * (1.0 - t) + b * t; }

}  // namespace page_transition_detail

using namespace page_transition_detail;

// Because the previous maker comes back, a caller can install its own for a while and then restore
// the old one. Null switches section animation off for transitions made afterwards.
SectionTransitionMaker SetSectionTransitionMaker(SectionTransitionMaker maker) noexcept {
  return std::exchange(g_sectionTransitionMaker, maker);
}

// --- clock -------------------------------------------------------------------------------------

CTransitionClock::CTransitionClock() {
  kestor::host::IHostClock& clock = kestor::host::GetHostClock();
  m_startTime = m_lastTime = clock.GetWallSeconds();
  m_frequency = clock.GetPerformanceFrequency();
  // A frequency of zero selects the wall clock. The choice is made once here, so Restart and
  // Elapsed read the same source for the life of the object.
  m_usesCounter = m_frequency != 0;
  if (m_usesCounter) {
    m_startCount = m_lastCount = clock.GetPerformanceCounter();
  } else {
    m_startTime = m_lastTime = clock.GetWallSeconds();
  }
}

void CTransitionClock::Restart() {
  kestor::host::IHostClock& clock = kestor::host::GetHostClock();
  if (m_usesCounter) {
    m_startCount = m_lastCount = clock.GetPerformanceCounter();
  } else {
    m_startTime = m_lastTime = clock.GetWallSeconds();
  }
}

double CTransitionClock::Elapsed() const {
  kestor::host::IHostClock& clock = kestor::host::GetHostClock();
  if (m_usesCounter) {
    // Ticks are subtracted as integers before the conversion to double, which keeps small
    // differences exact even when the counter is large. Dividing by the ticks per second gives
    // seconds.
    return static_cast<double>(clock.GetPerformanceCounter() - m_startCount) / static_cast<double>(m_frequency);
  }
  return clock.GetWallSeconds() - m_startTime;
}

// --- options blend -----------------------------------------------------------------------------

COptionsBlend::COptionsBlend(const CRenderingOptions& start, const CRenderingOptions& end) {
  UndoRecordingSuspendScope quiet;
  // Apply writes to the same view options that the start values came from, so the start has to be
  // a copy. Otherwise each frame would blend from an already blended result: two steps at t = 0.5
  // would cover 0.75 of the way.
  m_start = new CRenderingOptions(start);
  m_end = new CRenderingOptions(end);
}

COptionsBlend::~COptionsBlend() {
  UndoRecordingSuspendScope quiet;
  delete m_start;
  delete m_end;
}

// Computes each value afresh from the two stored sets, so calls may come in any order or repeat a
// t. Only colours and numbers are written; the on/off switches of the target keep their state,
// even at t = 1.
void COptionsBlend::Apply(double t, CRenderingOptions& target) const {
  const CRenderingOptions& a = *m_start;
  const CRenderingOptions& b = *m_end;
  target.SetBackgroundColor(BlendColor(a.GetBackgroundColor(), b.GetBackgroundColor(), t));
  target.SetFaceFrontColor(BlendColor(a.GetFaceFrontColor(), b.GetFaceFrontColor(), t));
  target.SetFaceBackColor(BlendColor(a.GetFaceBackColor(), b.GetFaceBackColor(), t));
  target.SetForegroundColor(BlendColor(a.GetForegroundColor(), b.GetForegroundColor(), t));
  target.SetSectionActiveColor(BlendColor(a.GetSectionActiveColor(), b.GetSectionActiveColor(), t));
  target.SetSectionDefaultCutColor(BlendColor(a.GetSectionDefaultCutColor(), b.GetSectionDefaultCutColor(), t));
  target.SetSectionInactiveColor(BlendColor(a.GetSectionInactiveColor(), b.GetSectionInactiveColor(), t));
  target.SetUnkeyedColor(BlendColor(a.GetUnkeyedColor(), b.GetUnkeyedColor(), t));
  target.SetSectionDefaultFillColor(BlendColor(a.GetSectionDefaultFillColor(), b.GetSectionDefaultFillColor(), t));
  target.SetConstructionColor(BlendColor(a.GetConstructionColor(), b.GetConstructionColor(), t));
  // A colour that belongs to a switchable feature is blended only when both sets show the feature.
  // If just one does, the target keeps its present value.
  if (a.GetDrawHorizon() && b.GetDrawHorizon()) {
    target.SetSkyColor(BlendColor(a.GetSkyColor(), b.GetSkyColor(), t));
    // With both horizon colours at the default there is nothing to blend, and the target's own
    // horizon colour is left alone.
    if (a.GetHorizonColor() != CColor() || b.GetHorizonColor() != CColor()) {
      target.SetHorizonColor(BlendColor(a.GetEffectiveHorizonColor(), b.GetEffectiveHorizonColor(), t));
    }
  }
  if (a.GetDrawGround() && b.GetDrawGround()) {
    target.SetGroundColor(BlendColor(a.GetGroundColor(), b.GetGroundColor(), t));
    // The cast drops the fraction: halfway between 10 and 21 is 15.5, which is stored as 15.
    target.SetGroundTransparency(static_cast<int32_t>(
        BlendNumber(a.GetGroundTransparency(), b.GetGroundTransparency(), t)));
  }
  if (a.GetDisplayFog() && b.GetDisplayFog()) {
    target.SetFogStartDist(BlendNumber(a.GetFogStartDist(), b.GetFogStartDist(), t));
    target.SetFogEndDist(BlendNumber(a.GetFogEndDist(), b.GetFogEndDist(), t));
    target.SetFogColor(BlendColor(a.GetEffectiveFogColor(), b.GetEffectiveFogColor(), t));
  }
  if (a.GetStyleProperty8000() && b.GetStyleProperty8000()) {
    target.SetStyleProperty8001(BlendNumber(a.GetStyleProperty8001(), b.GetStyleProperty8001(), t));
  }
  if (a.GetStyleProperty8002() && b.GetStyleProperty8002()) {
    target.SetStyleProperty8003(BlendNumber(a.GetStyleProperty8003(), b.GetStyleProperty8003(), t));
  }
}

// --- scene transition --------------------------------------------------------------------------

CPageTransition::CPageTransition(ISceneView* view, CViewPage* from, CViewPage* to, double duration)
    : m_from(from),
      m_to(to),
      m_animateCamera(to->Uses(CViewPage::kUseCamera)),
      m_duration(duration),
      m_shadowStartTime(kestor::host::CurrentTime()) {
  CModelContext* model = view != nullptr ? view->GetModel() : nullptr;
  IPresentationModel* presentation = AsPresentationModel(model);

  // Camera.
  const CCamera* current = view != nullptr ? view->GetCurrentCamera().camera : nullptr;
  // Kept apart from the path because End applies it directly. A scene that uses its camera
  // therefore still arrives there when no path was built.
  m_targetCamera = to->GetViewCamera(view);
  if (m_animateCamera && current != nullptr) m_cameraPath = MakeCameraPath(*current, m_targetCamera);

  // Sun time: the scene's settings first take the model's place.
  CShadowInfo* modelShadow = presentation != nullptr ? presentation->GetShadowInfo() : nullptr;
  auto* sceneShadow = dynamic_cast<CShadowInfo*>(to->GetShadowInfo());
  if (to->Uses(CViewPage::kUseShadows) && sceneShadow != nullptr && modelShadow != nullptr) {
    m_animateShadow = true;
    // This writes to the scene's own shadow settings, not to a copy. It has to precede the copies
    // below, which would otherwise hold the scene's old place.
    sceneShadow->SetLocation(modelShadow->GetCountry(), modelShadow->GetCity(), modelShadow->GetLongitude(),
                             modelShadow->GetLatitude());
    sceneShadow->SetTZOffset(modelShadow->GetTZOffset());
    sceneShadow->SetNorthAngle(modelShadow->GetNorthAngle());
    // Full copies: both states keep the model's place, so the end does not move the model.
    UndoRecordingSuspendScope quiet;
    m_startShadow.emplace();
    m_startShadow->CopyFrom(*modelShadow);
    m_targetShadow.emplace();
    m_targetShadow->CopyFrom(*sceneShadow);
  }

  // Section planes.
  if (to->Uses(CViewPage::kUseSectionPlanes) && presentation != nullptr && g_sectionTransitionMaker != nullptr) {
    const CRenderingOptions* own = to->GetRenderingOptions();
    // Cuts count as shown unless the scene applies rendering options of its own and those turn
    // cuts off.
    const bool cutsShown = !(to->Uses(CViewPage::kUseRenderingOptions) && own != nullptr && !own->GetDisplaySectionCuts());
    std::vector<CDrawingElement*> active;
    presentation->GetActiveSectionPlanes(active);
    m_sectionTransitions = g_sectionTransitionMaker(std::move(active), to->GetSectionPlanes(), view, cutsShown);
  }

  // Rendering options.
  CRenderingOptions* viewOptions = view != nullptr ? view->GetRenderingOptions() : nullptr;
  if (to->Uses(CViewPage::kUseRenderingOptions) && viewOptions != nullptr && to->GetRenderingOptions() != nullptr) {
    // The view's options are captured as they stand now, so a change made to them later does not
    // move the starting point.
    m_optionsBlend = std::make_unique<COptionsBlend>(*viewOptions, *to->GetRenderingOptions());
  }

  // Screen images.
  CWatermarkManager* screenImages = presentation != nullptr ? presentation->GetWatermarkManager() : nullptr;
  if (screenImages != nullptr && to->AllowsScreenImageTransition()) {
    const std::vector<CWatermark*> shown = screenImages->GetEntries();
    std::vector<CWatermark*> target;
    if (to->GetStyle() != nullptr && to->Uses(CViewPage::kUseRenderingOptions)) {
      to->GetStyleScreenImages(target);
    } else {
      // Without a style to apply, the target equals what is shown.
      target = shown;
    }
    m_screenImages.reset(screenImages->BuildTransition(shown, target));
  }
}

CPageTransition::~CPageTransition() {
  // An unfinished fade must not keep its screen images alive.
  if (m_screenImages != nullptr) m_screenImages->End();
}

// Looks the settings up through the view on each call instead of holding a pointer; null when
// there is no view, no presentation model or no settings.
CShadowInfo* CPageTransition::ModelShadowInfo(ISceneView* view) const {
  if (view == nullptr) return nullptr;
  IPresentationModel* presentation = AsPresentationModel(view->GetModel());
  return presentation != nullptr ? presentation->GetShadowInfo() : nullptr;
}

void CPageTransition::Start() {
  // Step calls this on every frame, so repeated calls must not reset the clock or the offsets.
  if (m_started) return;
  m_fraction = 0.0;
  m_started = true;
  m_finished = false;
  PostPageFrameNotification(m_from, m_to, 0.0);
  if (m_animateShadow) {
    const int64_t a = m_startShadow->GetShadowTime();
    const int64_t b = m_targetShadow->GetShadowTime();
    m_shadowStartTime = a;
    std::tm pa{};
    std::tm pb{};
    kestor::host::BreakDownUtc(a, pa);
    kestor::host::BreakDownUtc(b, pb);
    // Both dates are placed in the start's year, so a difference in years plays no part in the
    // movement.
    const int32_t year = pa.tm_year + 1900;
    // The start's date with the target's time of day: subtracting the start time leaves the pure
    // clock difference, less than a day either way.
    const int64_t t1 = MakeTimeFromUtcParts(year, pa.tm_mon + 1, pa.tm_mday, pb.tm_hour, pb.tm_min, pb.tm_sec);
    // Taking noon for both dates makes their difference an exact number of days, whatever the two
    // times of day are.
    const int64_t p = MakeTimeFromUtcParts(year, pa.tm_mon + 1, pa.tm_mday, 12, 0, 0);
    const int64_t q = MakeTimeFromUtcParts(year, pb.tm_mon + 1, pb.tm_mday, 12, 0, 0);
    int32_t d = static_cast<int32_t>(t1 - a);
    int32_t k = static_cast<int32_t>((q - p) / kSecondsPerDay);
    // Across midnight by less than a day: run the clock forward or back, not round the year.
    if (k == 1 && d < 0) {
      // From 23:00 on 1 June to 01:00 on 2 June, d is -79200 and k is 1. They become 7200 and 0,
      // so the sun moves two hours forward.
      k = 0;
      d += static_cast<int32_t>(kSecondsPerDay);
    } else if (k == -1 && d > 0) {
      k = 0;
      d -= static_cast<int32_t>(kSecondsPerDay);
    }
    m_timeOfDayDifference = d;
    m_dayDifference = k;
  }
  // Restarted last, so the setup above does not count as animation time. Pause time gathered
  // before the start is dropped with it.
  m_frameClock.Restart();
  m_totalPaused = 0.0;
  m_paused = false;
}

// Adds the two offsets separately and moves the date in whole days, so that the time of day
// follows the clock difference alone. With 7200 seconds and 10 days, t = 0.25 adds 1800 seconds
// and 2 days.
int64_t CPageTransition::GetShadowTimeAt(double t) const {
  return m_shadowStartTime + static_cast<int64_t>(std::trunc(m_timeOfDayDifference * t)) +
         static_cast<int64_t>(std::trunc(m_dayDifference * t)) * kSecondsPerDay;
}

void CPageTransition::Step(double t, ISceneView* view) {
  Start();
  if (m_cameraPath != nullptr && view != nullptr) {
    CCamera camera;
    m_cameraPath->GetCamera(t, camera);
    view->SetCamera(camera, 0.0);
  }
  if (m_animateShadow) {
    CShadowInfo* shadow = ModelShadowInfo(view);
    if (shadow == nullptr) return;
    shadow->SetShadowTime(GetShadowTimeAt(t));
  }
  for (const auto& section : m_sectionTransitions) section->Update(t);
  if (m_optionsBlend != nullptr && view != nullptr && view->GetRenderingOptions() != nullptr) {
    m_optionsBlend->Apply(t, *view->GetRenderingOptions());
  }
  if (m_screenImages != nullptr && m_screenImages->GetManager() != nullptr) {
    m_screenImages->GetManager()->SetTransitionProgress(t);
  }
  PostPageFrameNotification(m_from, m_to, t);
}

// Applies the stored targets rather than a last Step, so the result does not depend on rounding
// along the way. Section planes get their final state from Finish.
void CPageTransition::End(ISceneView* view) {
  if (m_animateCamera && view != nullptr) view->SetCamera(m_targetCamera, 0.0);
  if (m_animateShadow && view != nullptr) {
    IPresentationModel* presentation = AsPresentationModel(view->GetModel());
    if (presentation != nullptr) presentation->SetShadowInfo(*m_targetShadow);
  }
  if (m_optionsBlend != nullptr && view != nullptr && view->GetRenderingOptions() != nullptr) {
    m_optionsBlend->Apply(1.0, *view->GetRenderingOptions());
  }
  // Observers hear the fraction 1.0 before Finish runs, so IsFinished is still false at that
  // moment.
  PostPageFrameNotification(m_from, m_to, 1.0);
  Finish();
}

bool CPageTransition::NextFrame(ISceneView* view) {
  if (m_finished) return false;
  double f = 0.0;
  double e = 0.0;
  if (m_frameCounter == 0) {
    Start();
    // No frame has been timed yet, so the view's own estimate stands in for the average.
    f = view != nullptr ? view->GetFrameDuration() : kMinimumStep;
  } else {
    e = m_frameClock.Elapsed() - m_totalPaused;
    // Average length of the frames so far, without paused time. It serves as the forecast for the
    // coming frame.
    f = e / m_frameCounter;
  }
  const double s = std::max(kMinimumStep, f);
  // Ends now if the coming frame would reach the duration, give or take a millisecond. In the
  // other branch the time left is therefore larger than s, which rules out a division by zero.
  if (e + s - m_duration > -0.001) {
    End(view);
  } else {
    // Covers the share of the remaining way that this frame takes of the remaining time. With 2 s
    // and steps of 0.1 s, the first frame gives 0.05 and the second 0.1 / 1.9 * 0.95 + 0.05 = 0.1.
    // A slower frame takes a larger share without a jump back.
    m_fraction = (s / (m_duration - e)) * (1.0 - m_fraction) + m_fraction;
    Step(m_fraction, view);
  }
  ++m_frameCounter;
  if (view != nullptr) {
    const double g = view->GetLastFrameTime();
    // A last frame of 0.01 s asks for a delay of 0.03 s; the first request carries no delay. The
    // ending frame also makes a request, and the call after it returns false.
    view->RequestNextFrame(m_frameCounter > 1 && g < kMinimumStep ? kMinimumStep - g : 0.0);
  }
  return true;
}

// Leaves camera, sun and options where the last frame put them; only End moves those to the
// target.
void CPageTransition::Finish() {
  if (m_finished) return;
  m_finished = true;
  for (const auto& section : m_sectionTransitions) section->Finish();
  if (m_screenImages != nullptr) m_screenImages->End();
}

void CPageTransition::SetPaused(bool on) {
  if (on) {
    m_pauseClock.Restart();
    m_paused = true;
  } else if (m_paused) {
    // A pause is added to the total only when it ends. Resuming without a pause changes nothing.
    m_totalPaused += m_pauseClock.Elapsed();
    m_paused = false;
  }
}

// The object must come from new, and the caller may not touch it afterwards.
int32_t CPageTransition::Release() {
  delete this;
  return 0;
}

int32_t CPageTransition::GetFrameCount(ISceneView* view) const {
  double f = kMinimumStep;
  if (m_frameCounter > 0) {
    f = (m_frameClock.Elapsed() - m_totalPaused) / m_frameCounter;
  } else if (view != nullptr) {
    f = view->GetFrameDuration();
  }
  // Rounds to the nearest whole frame: 2 s at 0.03 s per frame is raised to 0.04 s and gives 50.
  return static_cast<int32_t>(std::trunc(m_duration / std::max(kMinimumStep, f) + 0.5));
}

// Also posts the frame notification again, and starts the transition if no frame has run yet.
void CPageTransition::Redraw(ISceneView* view) { Step(m_fraction, view); }
