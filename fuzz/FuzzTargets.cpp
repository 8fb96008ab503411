/*
 * Keeps the table that pairs each corpus folder with its entry function and input limit, and the
 * shared exit the targets take when a check does not hold.
 */
#include "FuzzTargets.h"

#include <cstdio>
#include <cstdlib>

namespace kestor::fuzz {

std::span<const Target> Targets() {
  // Static storage keeps the returned span valid after the call.
  static constexpr Target kTargets[] = {
      {"archive", ReadArchive, kArchiveMaxInput},
      {"xml", ReadXml},
      {"package", ReadPackage},
      {"text", ParseTexts},
      {"converter-xml", ParseConverterXml},
      {"model", LoadModel, kModelMaxInput},
      {"model-interface", LoadModelThroughInterface, kModelInterfaceMaxInput},
      {"image-rep", LoadImageRepThroughInterface, kImageRepMaxInput},
      {"style-file", ReadStyleFile},
  };
  return kTargets;
}

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

}  // namespace kestor::fuzz
