#pragma once
// CComponentStatistics: how many edges, faces, placements, guides, annotations and (for a whole
// model) definitions, layers, materials, styles and classifications a component holds, at its
// top level and inside the definitions it places, with the placements of each definition.
//
// Nested content is counted as often as it is placed, but each definition's content is walked
// once: its counts are multiplied by the number of times it is placed. Counters are 64-bit and
// saturate; every count handed out is held to 2^31 - 1.

#include "UString.h"

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

class CComponent;
class CComponentDefinitionBase;
class CEntitySet;

class CComponentStatistics {
 public:
  enum Kind : int32_t {
    kEdges = 0,
    kFaces = 1,
    kComponentInstances = 2,
    kGuides = 3,
    kGuidePoints = 4,
    kGroups = 5,
    kImages = 6,
    kPolylines = 7,
    kSectionPlanes = 8,
    kDimensions = 9,
    kTexts = 10,
    kClassificationTypes = 11,
    kClassifiedEntities = 12,
    kComponentDefinitions = 13,
    kLayers = 14,
    kMaterials = 15,
    kStyles = 16,
  };
  static constexpr int32_t kModelKindCount = 17;
  static constexpr int32_t kComponentKindCount = 13;
  // The kinds that entities of a component are counted by (0 to 10).
  static constexpr int32_t kEntityKindCount = 11;

  CComponentStatistics() = default;
  explicit CComponentStatistics(bool modelMode) noexcept : m_modelMode(modelMode) {}
  virtual ~CComponentStatistics() = default;

  // Counts the component; in model mode also its definitions, layers, materials, the active
  // model's styles and the classifications.
  void Compute(CComponent* component, bool modelMode);
  // Resets, then counts the definition of every component instance of the set as top level.
  void ComputeForSelection(const CEntitySet& entities);
  void Reset();

  int32_t GetKindCount() const noexcept { return m_modelMode ? kModelKindCount : kComponentKindCount; }
  // 0 for a kind beyond the mode's.
  int32_t GetCount(int32_t kind, bool includeNested) const noexcept;
  // The English name through the language table; empty beyond the mode's kinds.
  kestor::utils::kestor_ustring GetKindName(int32_t kind) const;
  // The per-definition entries, sorted by name (UTF-16 units); 0 and empty beyond the end.
  int32_t GetDefinitionEntryCount() const noexcept { return static_cast<int32_t>(m_entries.size()); }
  int32_t GetDefinitionCount(int32_t index, bool includeNested) const noexcept;
  kestor::utils::kestor_ustring GetDefinitionName(int32_t index) const;

 private:
  using Counters = std::array<int64_t, kModelKindCount>;
  struct Entry {
    kestor::utils::kestor_ustring name;
    int64_t topLevel = 0;
    int64_t nested = 0;
  };
  struct Walk;

  void CountAll();
  // The top-level components with how often each counts; one walk over them and everything
  // they place.
  void CountComponents(const std::vector<std::pair<CComponent*, int64_t>>& tops);
  void SortEntries();
  void CountClassifications(const Walk& walk);

  CComponent* m_component = nullptr;
  bool m_modelMode = false;
  Counters m_topLevel{};
  Counters m_nested{};
  std::vector<Entry> m_entries;
  std::unordered_map<const CComponentDefinitionBase*, std::size_t> m_entryOf;
};
