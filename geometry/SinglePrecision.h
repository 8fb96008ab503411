#pragma once

namespace kestor::geometry {

// The value rounded to single precision, in a form the optimiser cannot widen back to the double
// it came from: GCC 12 at -O2 and above folds a vectorised double-to-float-to-double round trip
// of neighbouring values into the doubles themselves, so the rounding a caller is promised is lost.
inline float ToSingle(double value) noexcept {
  float single = static_cast<float>(value);
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  asm("" : "+x"(single));
#else
  volatile float kept = single;
  single = kept;
#endif
  return single;
}

}  // namespace kestor::geometry
