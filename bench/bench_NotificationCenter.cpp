/*
 * Times the posting of a notification in three situations: with observers on the name, with none
 * on it, and while notifications are suspended. The first two fill a local centre with many names,
 * while the last uses the shared instance.
 */
#include "NotificationCenter.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

class Counter : public kestor::IObserver {
 public:
  // One increment, so that the measured time is mostly the centre's own work.
  void OnNotification(const char*, void*) override { ++count; }
  int64_t count = 0;
};

// A centre with many names, as a loaded model has, and a few observers on the posted one.
void FillCentre(CNotificationCenter& center, std::vector<Counter>& observers) {
  // Uses the first observer for all 200 names, so the vector must not be empty.
  for (int i = 0; i < 200; ++i) center.AddObserver(("Notification " + std::to_string(i)).c_str(), &observers[0]);
  for (Counter& observer : observers) center.AddObserver("EntityChanged", &observer);
}

void BM_PostToObservers(benchmark::State& state) {
  CNotificationCenter center;
  std::vector<Counter> observers(static_cast<std::size_t>(state.range(0)));
  FillCentre(center, observers);
  for (auto _ : state) center.PostNotification("EntityChanged", nullptr);
  benchmark::DoNotOptimize(observers[0].count);
}
BENCHMARK(BM_PostToObservers)->Arg(1)->Arg(4);

void BM_PostUnobserved(benchmark::State& state) {
  CNotificationCenter center;
  std::vector<Counter> observers(1);
  FillCentre(center, observers);
  for (auto _ : state) center.PostNotification("Material Notification", nullptr);
}
BENCHMARK(BM_PostUnobserved);

void BM_PostSuspended(benchmark::State& state) {
  CNotificationCenter& center = CNotificationCenter::Instance();
  Counter observer;
  center.AddObserver("EntityChanged", &observer);
  NotificationSuspendScope suspended;
  for (auto _ : state) center.PostNotification("EntityChanged", nullptr);
  // The shared centre outlives this function, so the local observer must be taken out before it is
  // destroyed.
  center.RemoveObserver(&observer);
}
BENCHMARK(BM_PostSuspended);

}  // namespace
