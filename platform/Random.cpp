#include "Random.h"

#include <cstdlib>
#include <ctime>

namespace kestor::utils {
namespace {

constexpr double kDrawMax = 32767.0;

// glibc's rand() spans 0..2^31-1: its top 15 bits give the 0..32767 range.
int Draw() { return std::rand() >> 16; }

}  // namespace

bool RandomBool() { return Draw() % 2 == 0; }

int32_t RandomInt(int32_t a, int32_t b) {
  // The span wraps as a 32-bit difference would; the sum too.
  const int32_t span = static_cast<int32_t>(static_cast<uint32_t>(b) - static_cast<uint32_t>(a));
  const auto offset = static_cast<int64_t>(Draw() / kDrawMax * span);
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(offset));
}

double RandomDouble(double a, double b) { return Draw() / kDrawMax * (b - a) + a; }

void SeedRandomFromTime() { SeedRandom(static_cast<uint32_t>(std::time(nullptr))); }

void SeedRandom(uint32_t seed) { std::srand(seed); }

}  // namespace kestor::utils
