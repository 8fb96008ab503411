#pragma once
// Translation of the older namespace URIs of the model-level schemas (materials, edge settings,
// styles, screen-image lists, classification) to their canonical forms; holds the platform
// conversions too.

#include "KestorNamespaceConversionMap.h"

namespace plandrix {

class PlandrixNamespaceConversionMap {
 public:
  // The process-wide table, built on the first call (with the platform table) and never changed.
  static const kestor::NamespaceConversionTable& Instance();
  // Deletes this table and then the platform table; a later Instance builds both again.
  static void Release();

  PlandrixNamespaceConversionMap(const PlandrixNamespaceConversionMap&) = delete;
  PlandrixNamespaceConversionMap& operator=(const PlandrixNamespaceConversionMap&) = delete;
  virtual ~PlandrixNamespaceConversionMap() = default;

 private:
  PlandrixNamespaceConversionMap();

  kestor::NamespaceConversionTable map_;
};

}  // namespace plandrix
