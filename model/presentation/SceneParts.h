#pragma once
// What scenes need of two classes of this layer that they hold or ask but do not build on: the
// shadow settings (a scene keeps its own copy and carries their display switch in its record)
// and the current page and slide-show options (the times a scene falls back to).

class CEntity;

// The shadow settings' side that scenes use; the shadow-settings class implements it.
class ISceneShadowSettings {
 public:
  virtual bool IsDisplayShadows() const = 0;
  // Sets the switch without a notification.
  virtual void SetDisplayShadowsQuiet(bool on) = 0;
  // Copies the settings of other shadow settings (nothing for another class); posts nothing.
  virtual void CopySettingsFrom(const CEntity& other) = 0;
  // Copies the state of other shadow settings (time, sun data, north, display), not the place;
  // nothing for another class; posts nothing.
  virtual void CopyStateFrom(const CEntity& other) = 0;

 protected:
  ~ISceneShadowSettings() = default;
};

// The current page and slide-show options as scenes read them.
class ISceneTimingOptions {
 public:
  virtual bool GetShowTransition() const = 0;
  virtual double GetTransitionTime() const = 0;
  virtual double GetSlideTime() const = 0;

 protected:
  ~ISceneTimingOptions() = default;
};

// Another source of the times may be installed here (tests); null: the current page and
// slide-show options of the options providers.
void SetSceneTimingOptions(const ISceneTimingOptions* options) noexcept;
const ISceneTimingOptions& GetSceneTimingOptions() noexcept;
