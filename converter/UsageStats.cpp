/*
 * Adds up events by number in a map on the process-wide instance, beside service settings that are
 * only stored.
 */
#include "UsageStats.h"

namespace pdcvt {

void cUsageStats::Configure(int applicationId, int version, const char* sign, const char* host, int port) {
  m_applicationId = applicationId;
  m_version = version;
  m_sign = sign != nullptr ? sign : "";
  m_host = host != nullptr ? host : "";
  m_port = port;
}

void cUsageStats::Count(int event, int count) {
  // try_emplace leaves an existing entry untouched, so the count is added below only when the
  // event was already there.
  const auto [entry, added] = m_counters.try_emplace(event, count);
  if (!added) entry->second += count;
}

int cUsageStats::CountOf(int event) const {
  const auto found = m_counters.find(event);
  return found != m_counters.end() ? found->second : 0;
}

void CountUsageEvent(int event, int count) { cSingleton<cUsageStats>::GetInstance()->Count(event, count); }

}  // namespace pdcvt
