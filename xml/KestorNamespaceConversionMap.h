#pragma once
// Translation of the older namespace URIs of the platform schemas (references, document
// properties, preferences, types) to their canonical forms, for readers of older documents.

#include "UString.h"

#include <map>
#include <span>

namespace kestor {

// Old namespace URI to canonical URI.
using NamespaceConversionTable = std::map<utils::kestor_ustring, utils::kestor_ustring>;

struct NamespaceConversion {
  const char* oldUri;
  const char* canonicalUri;
};

// Sets the entry of each old URI in the order given, so a repeated key takes the last value.
void AssignNamespaceConversions(NamespaceConversionTable& table, std::span<const NamespaceConversion> conversions);

class KestorNamespaceConversionMap {
 public:
  // The process-wide table, built on the first call and never changed afterwards.
  static const NamespaceConversionTable& Instance();
  // Deletes the table; a later Instance builds it again.
  static void Release();

  KestorNamespaceConversionMap(const KestorNamespaceConversionMap&) = delete;
  KestorNamespaceConversionMap& operator=(const KestorNamespaceConversionMap&) = delete;
  virtual ~KestorNamespaceConversionMap() = default;

 private:
  KestorNamespaceConversionMap();

  NamespaceConversionTable map_;
};

}  // namespace kestor
