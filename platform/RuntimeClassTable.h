#pragma once
// The persistent classes of the model as they are stored in model files: names, bases and
// schemas. Each class registers its own record; this table is the reference that
// CheckRuntimeClassRegistry holds the registry against.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestor::mfc {

struct PersistentClassEntry {
  const char* className;
  const char* baseName;
  uint32_t schema;
};

// All 62 persistent classes, sorted by name.
std::span<const PersistentClassEntry> PersistentClassTable() noexcept;

// One line per discrepancy between the registry and the table: a registered class whose base,
// schema or create function differs, a registered class missing from the table and, when
// `requireAll` is set, a class of the table that is not registered. Empty when they agree.
std::vector<std::string> CheckRuntimeClassRegistry(bool requireAll);

}  // namespace kestor::mfc
