#pragma once
// What the user does, counted by event number in memory. Nothing reads, stores or sends the
// counts: they end with the process.

#include "Singleton.h"

#include <map>
#include <string>

namespace pdcvt {

// Event numbers: 1 started with "-file", 2 a file dropped, 3 a file picked, 101 + row a loaded
// source of that row's major version, 201 + row a save into that row's version attempted.
inline constexpr int kEventStartedWithFile = 1;
inline constexpr int kEventFileDropped = 2;
inline constexpr int kEventFilePicked = 3;
inline constexpr int kEventSourceVersionBase = 101;
inline constexpr int kEventTargetVersionBase = 201;

class cUsageStats : public cSingleton<cUsageStats> {
 public:
  // The statistics service the counts would go to; kept, never contacted.
  void Configure(int applicationId, int version, const char* sign, const char* host, int port);
  // Adds `count` to the event's entry, making the entry when it is absent.
  void Count(int event, int count);
  // The event's count, 0 when it was never counted.
  int CountOf(int event) const;

  const std::string& Host() const { return m_host; }
  int Port() const { return m_port; }
  int ApplicationId() const { return m_applicationId; }
  int Version() const { return m_version; }

 private:
  friend class cSingleton<cUsageStats>;
  cUsageStats() = default;

  std::string m_host = "127.0.0.1";
  int m_port = 0;
  int m_applicationId = 0;
  int m_version = 0;
  std::string m_sign;
  std::map<int, int> m_counters;  // by event number
};

// cUsageStats::Count on the process's counters (made on first use, never destroyed).
void CountUsageEvent(int event, int count);

}  // namespace pdcvt
