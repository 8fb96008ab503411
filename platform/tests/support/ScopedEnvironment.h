#pragma once
// Environment variables and the time zone, set for one scope and put back afterwards. Shared by
// the test programs of every layer.

#include <ctime>
#include <cstdlib>
#include <optional>
#include <string>

namespace kestor::testing {

// Sets (or, with null, removes) an environment variable and restores it on destruction.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (m_old) {
      setenv(m_name.c_str(), m_old->c_str(), 1);
    } else {
      unsetenv(m_name.c_str());
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

// TZ for one scope; the C runtime rereads the zone on entry and on exit.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    m_zone.emplace("TZ", zone);
    tzset();
  }
  ~ScopedTimeZone() {
    m_zone.reset();
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<ScopedVariable> m_zone;
};

}  // namespace kestor::testing
