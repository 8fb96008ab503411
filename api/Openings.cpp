// Openings: the point lists made for callers, read and freed here.
#include "Openings.h"

#include "plandrix/PDOpening.h"

#include <algorithm>

extern "C" {

PDResult PDOpeningGetNumPoints(PDOpeningRef opening, size_t* count) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CheckSubject(opening);
    CheckOutput(count);
    *count = OpeningOf(opening)->points.size();
  });
}

PDResult PDOpeningGetPoints(PDOpeningRef opening, size_t len, PDPoint3D points[], size_t* count) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CheckSubject(opening);
    CheckOutput(points);
    CheckOutput(count);
    // The list is used by reference, so the points are copied once, straight into the caller's
    // array.
    const std::vector<PDPoint3D>& held = OpeningOf(opening)->points;
    // A short array gets the leading points and no error: with len 2 and five held points, two are
    // copied and count becomes 2.
    const std::size_t copied = std::min(len, held.size());
    std::copy_n(held.begin(), copied, points);
    *count = copied;
  });
}

PDResult PDOpeningRelease(PDOpeningRef* opening) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CheckRelease(opening);
    delete OpeningOf(*opening);
    // The caller's variable is cleared after the delete; other copies of the reference still hold
    // the old address.
    opening->ptr = nullptr;
  });
}

}  // extern "C"
