#pragma once
// Thin random numbers over the C runtime's generator (shared state: srand by anyone seeds these
// too), scaled to the value range 0..32767 that the formulas below assume.

#include <cstdint>

namespace kestor::utils {

// True when the drawn value is even.
bool RandomBool();
// a + trunc(draw / 32767.0 * (b - a)), with b - a as a 32-bit integer; b only for the top draw.
int32_t RandomInt(int32_t a, int32_t b);
// draw / 32767.0 * (b - a) + a, in [a, b].
double RandomDouble(double a, double b);
// Seeds with the current time in seconds since 1970 (truncated to 32 bits).
void SeedRandomFromTime();
void SeedRandom(uint32_t seed);

}  // namespace kestor::utils
