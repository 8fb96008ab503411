#pragma once
// Options providers: small named bags of model options listed, read and written by key, so that
// the C interface and the model's options record treat every kind of option alike. One prototype
// of each kind lives in the process-wide prototype manager (OptionsManager.h); every model's
// manager starts as clones of them.
//
// Setters convert with the non-throwing typed-value forms: a value that does not convert is
// refused (false, nothing posted). Every accepted set of the page, slideshow and units providers
// posts "Option Provider Changed", changed or not.

#include "TypedValue.h"
#include "UString.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

inline constexpr const char* kOptionProviderChangedNotification = "Option Provider Changed";

class COptionsProvider;

// The data of "Option Provider Changed"; the key is owned by the record while it is posted.
struct OptionProviderChange {
  COptionsProvider* provider;
  kestor::utils::kestor_ustring key;
};

class COptionsProvider {
 public:
  using kestor_ustring = kestor::utils::kestor_ustring;
  using CTypedValue = kestor::utils::CTypedValue;

  virtual ~COptionsProvider() = default;
  virtual kestor_ustring GetName() const = 0;
  virtual int32_t GetKeyCount() const = 0;
  // The empty text outside 0 to count - 1.
  virtual kestor_ustring GetKeyAt(int32_t index) const = 0;
  // False for a key the provider does not have or a value that does not convert; nothing changes.
  virtual bool SetValue(const kestor_ustring& key, const CTypedValue& value) = 0;
  // The empty value for a key the provider does not have.
  virtual CTypedValue GetValue(const kestor_ustring& key) const = 0;
  // Whether the options record writes the key.
  virtual bool IsKeySaved(const kestor_ustring& key) const = 0;
  // A constant of the provider kind that nothing in the library asks for.
  virtual bool QueryFlag() const = 0;
  virtual void ResetToDefaults() = 0;
  // A new provider of the same kind and values, owned by the caller; may be null.
  virtual COptionsProvider* Clone() const = 0;
  // Becomes the process-wide current instance of its kind (the page and slideshow providers).
  virtual void MakeCurrent() = 0;

  // Copies every key's value into the prototype of the same name (through its SetValue); false
  // without a prototype manager or a prototype of that name.
  bool SaveAsDefaults() const;

 protected:
  COptionsProvider() = default;
  COptionsProvider(const COptionsProvider&) = default;
  COptionsProvider& operator=(const COptionsProvider&) = default;

  // Posts "Option Provider Changed" with this provider and the key.
  void PostChanged(const kestor_ustring& key);
};

// "NamedOptions": a free map of keys to values, ordered by the keys' UTF-8 bytes. Sets post
// nothing; the empty value removes a key.
class CNamedOptions final : public COptionsProvider {
 public:
  CNamedOptions() = default;
  CNamedOptions(const CNamedOptions& other) : COptionsProvider(other), m_values(other.m_values) {}
  CNamedOptions& operator=(const CNamedOptions&) = delete;

  kestor_ustring GetName() const override { return u"NamedOptions"; }
  int32_t GetKeyCount() const override { return static_cast<int32_t>(m_values.size()); }
  kestor_ustring GetKeyAt(int32_t index) const override;
  bool SetValue(const kestor_ustring& key, const CTypedValue& value) override;
  CTypedValue GetValue(const kestor_ustring& key) const override;
  bool IsKeySaved(const kestor_ustring&) const override { return true; }
  bool QueryFlag() const override { return false; }
  void ResetToDefaults() override {}
  COptionsProvider* Clone() const override { return new CNamedOptions(*this); }
  void MakeCurrent() override {}

 private:
  using Map = std::map<std::string, CTypedValue>;
  // Listing by index walks the map once per change, not once per question.
  const std::vector<Map::const_iterator>& Index() const;

  Map m_values;
  mutable std::vector<Map::const_iterator> m_index;
  mutable bool m_indexValid = false;
};

// "PageOptions": the scene transition settings. The current instance (that of the active model)
// answers the static accessors; without one they answer the process-wide defaults.
class CPageOptions final : public COptionsProvider {
 public:
  CPageOptions();
  CPageOptions(const CPageOptions& other);
  CPageOptions& operator=(const CPageOptions&) = delete;
  // Clears the current pointer when it points here.
  ~CPageOptions() override;

  kestor_ustring GetName() const override { return u"PageOptions"; }
  int32_t GetKeyCount() const override { return 2; }
  kestor_ustring GetKeyAt(int32_t index) const override;
  bool SetValue(const kestor_ustring& key, const CTypedValue& value) override;
  CTypedValue GetValue(const kestor_ustring& key) const override;
  bool IsKeySaved(const kestor_ustring&) const override { return true; }
  bool QueryFlag() const override { return true; }
  void ResetToDefaults() override;
  COptionsProvider* Clone() const override { return new CPageOptions(*this); }
  void MakeCurrent() override;

  bool GetShowTransition() const noexcept { return m_showTransition; }
  double GetTransitionTime() const noexcept { return m_transitionTime; }

  static CPageOptions* GetCurrent() noexcept;
  static bool GetCurrentShowTransition() noexcept;
  static double GetCurrentTransitionTime() noexcept;
  // Written without notification, to the current instance or else to the default.
  static void SetCurrentShowTransition(bool show) noexcept;
  // Clamped below at 0.
  static void SetCurrentTransitionTime(double seconds) noexcept;
  // The current instance's fields become the defaults and its keys the prototype's.
  static void StoreCurrentAsDefaults();

 private:
  bool m_showTransition;
  double m_transitionTime;
};

// "SlideshowOptions": the slide-show settings, with the page provider's rules (no clamping).
class CSlideshowOptions final : public COptionsProvider {
 public:
  CSlideshowOptions();
  CSlideshowOptions(const CSlideshowOptions& other);
  CSlideshowOptions& operator=(const CSlideshowOptions&) = delete;
  ~CSlideshowOptions() override;

  kestor_ustring GetName() const override { return u"SlideshowOptions"; }
  int32_t GetKeyCount() const override { return 2; }
  kestor_ustring GetKeyAt(int32_t index) const override;
  bool SetValue(const kestor_ustring& key, const CTypedValue& value) override;
  CTypedValue GetValue(const kestor_ustring& key) const override;
  bool IsKeySaved(const kestor_ustring&) const override { return true; }
  bool QueryFlag() const override { return true; }
  void ResetToDefaults() override;
  COptionsProvider* Clone() const override { return new CSlideshowOptions(*this); }
  void MakeCurrent() override;

  bool GetLoopSlideshow() const noexcept { return m_loopSlideshow; }
  double GetSlideTime() const noexcept { return m_slideTime; }

  static CSlideshowOptions* GetCurrent() noexcept;
  static bool GetCurrentLoopSlideshow() noexcept;
  static double GetCurrentSlideTime() noexcept;
  static void SetCurrentLoopSlideshow(bool loop) noexcept;
  static void SetCurrentSlideTime(double seconds) noexcept;
  static void StoreCurrentAsDefaults();

 private:
  bool m_loopSlideshow;
  double m_slideTime;
};
