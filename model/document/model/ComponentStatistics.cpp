/*
 * Counts what a component holds, both directly and through nested placements, by reading each
 * component's entities once and multiplying afterwards. Compute and ComputeForSelection turn their
 * input into pairs of component and times, and CountComponents turns these into a graph with one
 * node per component and one edge per placed definition. A second pass hands the multiplicities
 * down from parents to children and fills the shared totals and the per-definition entries, which
 * are then sorted by name. In model mode the definitions, materials, layers, styles and
 * classifications are added at the end. The getters read the result of the last computation, so an
 * entry index holds until the next one.
 */
#include "ComponentStatistics.h"

#include "Attribute.h"
#include "ClassificationValues.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "DefinitionList.h"
#include "EntitySet.h"
#include "LayerBase.h"
#include "Localization.h"
#include "MaterialManager.h"
#include "PlmStyleManager.h"
#include "TypedValue.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_set>

using kestor::utils::kestor_ustring;

namespace component_statistics_detail {

constexpr int64_t kSaturated = std::numeric_limits<int64_t>::max();

// Nested placements multiply quickly: ten copies on each of twenty levels give 10^20, more than an
// int64_t holds. Operands must not be negative, because any overflow yields the maximum.
int64_t SatAdd(int64_t a, int64_t b) noexcept {
  int64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? kSaturated : sum;
}
// Zero times a saturated count stays zero, so a component that is not walked at top level adds
// nothing there, however large its other counts are.
int64_t SatMul(int64_t a, int64_t b) noexcept {
  int64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? kSaturated : product;
}
// Bounds the upper end only, which is enough for counts that start at zero and grow: 3,000,000,000
// is reported as 2,147,483,647.
int32_t Clamp32(int64_t value) noexcept {
  return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

// The kind an entity counts as; -1 for none.
int32_t KindOfClass(int32_t classId) noexcept {
  switch (classId) {
    case kClassEdge: return CComponentStatistics::kEdges;
    case kClassFace: return CComponentStatistics::kFaces;
    case kClassComponentInstance: return CComponentStatistics::kComponentInstances;
    case kClassConstructionLine: return CComponentStatistics::kGuides;
    case kClassConstructionPoint: return CComponentStatistics::kGuidePoints;
    case kClassGroup: return CComponentStatistics::kGroups;
    case kClassImage: return CComponentStatistics::kImages;
    case kClassPolyline3d: return CComponentStatistics::kPolylines;
    case kClassSectionPlane: return CComponentStatistics::kSectionPlanes;
    case kClassDimension:
    case kClassDimensionLinear:
    case kClassDimensionRadial: return CComponentStatistics::kDimensions;
    case kClassText: return CComponentStatistics::kTexts;
    default: return -1;
  }
}

// Indexed directly by kind in GetKindName, so the order must match the kind values. The texts are
// the lookup keys for GetLocalizedString.
constexpr const char* kKindNames[CComponentStatistics::kModelKindCount] = {
    "Edges",  "Faces",        "Component Instances", "Guides", "Guide Points",         "Groups",
    "Images", "3d Polylines", "Section Planes",      "Dimensions", "Text",             "Classification Types",
    "Classified Entities", "Component Definitions", "Layers", "Materials", "Styles"};

}  // namespace component_statistics_detail

namespace csd = component_statistics_detail;

// Every component met once: its own counts and the definitions it places, then how often it is
// walked (as top level and nested) and placed.
struct CComponentStatistics::Walk {
  // All placements of one definition in one component share an edge: three instances and one group
  // of it give a single edge with instances 3 and groups 1.
  struct Edge {
    std::size_t child;
    int64_t instances = 0;  // placements whose content is walked and that have an entry
    int64_t groups = 0;     // placements whose content is walked
    int64_t images = 0;     // placements that are counted only
    bool back = false;      // the child is being walked: following it would never end
  };
  // The walk fills own, edges and top; nested and occurrences stay zero until the multiplying
  // pass, and are final for a node once all its parents have been handled.
  struct Node {
    CComponent* component = nullptr;
    bool expanded = false;
    bool onStack = false;
    std::array<int64_t, kEntityKindCount> own{};
    std::vector<Edge> edges;
    int64_t top = 0;          // times counted as top level
    int64_t nested = 0;       // times walked inside another component
    int64_t occurrences = 0;  // placements reaching it from the top, as CountOccurrences counts them
  };

  // Adding a node may move the whole vector, so callers keep the returned index and must not hold
  // a Node reference across this call.
  std::size_t NodeOf(CComponent* component) {
    auto [found, added] = index.try_emplace(component, nodes.size());
    if (added) {
      nodes.emplace_back();
      nodes.back().component = component;
    }
    return found->second;
  }

  std::vector<Node> nodes;
  std::unordered_map<const CComponent*, std::size_t> index;
  // Expanded nodes, each after every node it places.
  std::vector<std::size_t> postOrder;
};

// Entries and their position map are cleared together, since the map holds indexes into the
// entries. The component and the mode are kept, so CountAll can count again.
void CComponentStatistics::Reset() {
  m_topLevel.fill(0);
  m_nested.fill(0);
  m_entries.clear();
  m_entryOf.clear();
}

void CComponentStatistics::Compute(CComponent* component, bool modelMode) {
  m_component = component;
  m_modelMode = modelMode;
  CountAll();
}

void CComponentStatistics::CountAll() {
  Reset();
  if (m_component == nullptr) return;
  CountComponents({{m_component, 1}});
}

// Gathers the definitions of the selected instances with their multiplicity; other selected
// entities are skipped. The selected instances themselves are not counted, just their content:
// three instances of a definition with four edges give 12 top-level edges.
void CComponentStatistics::ComputeForSelection(const CEntitySet& entities) {
  Reset();
  std::vector<std::pair<CComponent*, int64_t>> tops;
  std::unordered_map<const CComponent*, std::size_t> position;
  for (CEntity* entity : entities) {
    if (entity == nullptr || entity->GetClassId() != kClassComponentInstance) continue;
    CComponentDefinition* definition = static_cast<CComponentInstance*>(entity)->GetDefinition();
    if (definition == nullptr) continue;
    auto [found, added] = position.try_emplace(definition, tops.size());
    if (added) {
      tops.emplace_back(definition, 1);
    } else {
      ++tops[found->second].second;
    }
  }
  // The mode must be off here also because a selection may yield no tops, while the model part of
  // CountComponents reads the first one.
  const bool modelMode = m_modelMode;
  m_modelMode = false;  // classifications and model parts belong to a whole model
  CountComponents(tops);
  m_modelMode = modelMode;
}

// Expects a preceding Reset, and at least one top in model mode. Example: the top places A twice,
// A places B three times, and B has 4 edges. A gets nested 2, B gets 3 * 2 = 6, and the nested
// edges come to 4 * 6 = 24. The entry of A shows 2 at top level, that of B shows 6 nested.
void CComponentStatistics::CountComponents(const std::vector<std::pair<CComponent*, int64_t>>& tops) {
  using Entities = OrderedSet<CDrawingElement*>;
  Walk walk;
  // The walk in the order the entities stand, one frame per component being expanded, so that
  // definitions get their entries in the order a plain recursive walk meets them.
  struct Frame {
    // The slot is the next one to read, so a component resumes after the placement that
    // interrupted it. The map finds the edge of a definition already placed in this component.
    std::size_t node;
    uint64_t slot = 0;
    std::unordered_map<const CComponent*, std::size_t> edgeOf;
  };
  // Entries in the order first met; sorted by name once everything is counted.
  const auto note = [&](const CComponentDefinition* definition) {
    // The size is taken before the push, so it is the position of the new entry. A definition met
    // again keeps its first entry.
    if (m_entryOf.try_emplace(definition, m_entries.size()).second) m_entries.push_back(Entry{definition->GetName()});
  };
  std::vector<Frame> stack;
  const auto expand = [&](std::size_t node) {
    // The expanded flag stays set for the whole walk, so a component is read once however often it
    // is placed; onStack is cleared when its last slot has been read.
    walk.nodes[node].expanded = true;
    walk.nodes[node].onStack = true;
    stack.emplace_back();
    stack.back().node = node;
  };
  for (const auto& [component, times] : tops) {
    const std::size_t top = walk.NodeOf(component);
    // A top already expanded beneath an earlier one is not read again; its times are simply added
    // for the multiplying pass.
    walk.nodes[top].top = csd::SatAdd(walk.nodes[top].top, times);
    if (!walk.nodes[top].expanded) expand(top);
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const Entities& entities = walk.nodes[frame.node].component->GetEntities();
      // Everything this component places and that could be followed is finished by now, which
      // gives postOrder its child-before-parent order.
      if (frame.slot >= entities.GetSlotCount()) {
        walk.nodes[frame.node].onStack = false;
        walk.postOrder.push_back(frame.node);
        stack.pop_back();
        continue;
      }
      CDrawingElement* element = entities.GetSlot(frame.slot++);
      // The slot range can include empty and marker slots, so the slot count is not the number of
      // entities.
      if (element == nullptr || element == Entities::Marker() || !element->IsDrawingElement()) continue;
      const int32_t classId = element->GetClassId();
      const int32_t kind = csd::KindOfClass(classId);
      if (kind < 0) continue;
      // Counted before the definition is looked at, so a placement without a definition still
      // counts as an entity.
      ++walk.nodes[frame.node].own[static_cast<std::size_t>(kind)];
      if (classId != kClassComponentInstance && classId != kClassGroup && classId != kClassImage) continue;
      CComponentDefinition* definition = static_cast<CComponentInstance*>(element)->GetDefinition();
      if (definition == nullptr) continue;
      if (classId == kClassComponentInstance) note(definition);
      const std::size_t child = walk.NodeOf(definition);
      // NodeOf may have moved the nodes; the frame's own fields stay put.
      auto [edge, added] = frame.edgeOf.try_emplace(definition, walk.nodes[frame.node].edges.size());
      if (added) {
        walk.nodes[frame.node].edges.push_back(Walk::Edge{child});
        // One look is enough for all placements on this edge: the components on the stack below
        // this frame stay there while it is being read. A component that places itself is caught
        // too, as it is marked before its slots are read.
        walk.nodes[frame.node].edges.back().back = walk.nodes[child].onStack;
      }
      Walk::Edge& link = walk.nodes[frame.node].edges[edge->second];
      if (classId == kClassComponentInstance) ++link.instances;
      if (classId == kClassGroup) ++link.groups;
      // A definition reached through images alone gets a node but is not expanded, so it is absent
      // from postOrder and still receives occurrences.
      if (classId == kClassImage) {
        ++link.images;
        continue;  // an image's content is not counted
      }
      if (!walk.nodes[child].expanded) expand(child);  // invalidates `frame`
    }
  }

  // Parents before children: how often each component is walked and placed.
  for (auto it = walk.postOrder.rbegin(); it != walk.postOrder.rend(); ++it) {
    // In reverse post-order every parent on a followed edge has already added its share to this
    // node. The reference is stable because no nodes are added any more.
    Walk::Node& node = walk.nodes[*it];
    // Images separate the two numbers: a definition placed once as an instance and once as an
    // image is walked once but placed twice.
    const int64_t walked = csd::SatAdd(node.top, node.nested);
    const int64_t placed = csd::SatAdd(node.top, node.occurrences);
    for (std::size_t kind = 0; kind < kEntityKindCount; ++kind) {
      m_topLevel[kind] = csd::SatAdd(m_topLevel[kind], csd::SatMul(node.own[kind], node.top));
      m_nested[kind] = csd::SatAdd(m_nested[kind], csd::SatMul(node.own[kind], node.nested));
    }
    for (const Walk::Edge& edge : node.edges) {
      Walk::Node& child = walk.nodes[edge.child];
      // A definition placed just as a group or image may have no entry, and at() would throw for
      // it.
      if (edge.instances != 0) {
        Entry& entry = m_entries[m_entryOf.at(static_cast<CComponentDefinition*>(child.component))];
        entry.topLevel = csd::SatAdd(entry.topLevel, csd::SatMul(edge.instances, node.top));
        entry.nested = csd::SatAdd(entry.nested, csd::SatMul(edge.instances, node.nested));
      }
      // The placement itself has been counted above, but its content is not followed. The child
      // was handled earlier in this pass, so adding now would miss its totals and still change the
      // occurrences that CountClassifications reads.
      if (edge.back) continue;
      child.nested = csd::SatAdd(child.nested, csd::SatMul(csd::SatAdd(edge.instances, edge.groups), walked));
      child.occurrences = csd::SatAdd(
          child.occurrences, csd::SatMul(csd::SatAdd(csd::SatAdd(edge.instances, edge.groups), edge.images), placed));
    }
  }

  SortEntries();
  if (!m_modelMode) return;
  const CComponent& component = *tops.front().first;
  if (const CDefinitionList* list = component.GetDefinitionList()) {
    for (const CComponentDefinitionBase* definition : list->GetDefinitions()) {
      if (definition != nullptr && definition->GetDefinitionType() == CComponentDefinitionBase::kPlainComponent) {
        ++m_topLevel[kComponentDefinitions];
      }
    }
  }
  if (const CMaterialManager* materials = component.GetMaterialManager()) m_topLevel[kMaterials] = materials->GetCount();
  if (const CLayerManagerBase* layers = component.GetLayerManager()) m_topLevel[kLayers] = layers->GetCount();
  // Styles are taken from the active style manager, not from the counted component as the
  // materials and layers are.
  if (const CPlmStyleManager* styles = GetActiveStyleManager()) m_topLevel[kStyles] = styles->GetCount();
  CountClassifications(walk);
}

void CComponentStatistics::SortEntries() {
  // A stable sort keeps equal names in the order they were met, as inserting each one after the
  // names not greater than it would.
  std::vector<std::size_t> order(m_entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return m_entries[a].name.compare(m_entries[b].name) < 0; });
  // The inverse of order, from old position to new. Names C, A, B give order 1, 2, 0 and rank 2,
  // 0, 1, so the definition named C moves from 0 to 2. Without this step m_entryOf would point at
  // the wrong entries.
  std::vector<std::size_t> rank(order.size());
  std::vector<Entry> sorted;
  sorted.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    rank[order[i]] = i;
    sorted.push_back(std::move(m_entries[order[i]]));
  }
  m_entries = std::move(sorted);
  for (auto& [definition, position] : m_entryOf) position = rank[position];
}

// Goes through the whole definition list, not just what was placed: an unplaced definition adds
// its types but no classified entities.
void CComponentStatistics::CountClassifications(const Walk& walk) {
  const CDefinitionList* list = m_component != nullptr ? m_component->GetDefinitionList() : nullptr;
  if (list == nullptr) return;
  std::unordered_set<std::u16string> types;
  for (CComponentDefinitionBase* base : list->GetDefinitions()) {
    if (base == nullptr || base->GetClassId() != kClassComponentDefinition) continue;
    const auto* definition = static_cast<const CComponentDefinition*>(base);
    const CAttributeNamed* applied = GetAppliedSchemaTypes(definition);
    if (applied == nullptr || applied->GetKeyCount() == 0) continue;
    const auto node = walk.index.find(definition);
    if (node != walk.index.end()) {
      const Walk::Node& placed = walk.nodes[node->second];
      // Each placement counts once, however many types the definition carries. Placements as
      // images are included through occurrences.
      m_topLevel[kClassifiedEntities] =
          csd::SatAdd(m_topLevel[kClassifiedEntities], csd::SatAdd(placed.occurrences, placed.top));
    }
    for (const auto& [key, value] : applied->GetDictionary()) {
      std::u16string text = key;
      // A value without a text form (a damaged file) counts by its key alone.
      try {
        text += value.ToText();
      } catch (const kestor::utils::CConversionError&) {
      }
      // The set merges equal pairs from different definitions, while one key with two different
      // values counts as two types.
      types.insert(std::move(text));
    }
  }
  m_topLevel[kClassificationTypes] = static_cast<int64_t>(types.size());
}

int32_t CComponentStatistics::GetCount(int32_t kind, bool includeNested) const noexcept {
  if (kind < 0 || kind >= GetKindCount()) return 0;
  const auto k = static_cast<std::size_t>(kind);
  // The sum is formed in 64 bits and clamped last, so two large parts cannot wrap around. Kinds
  // filled in model mode alone have no nested part and give the same number either way.
  return csd::Clamp32(includeNested ? csd::SatAdd(m_topLevel[k], m_nested[k]) : m_topLevel[k]);
}

kestor_ustring CComponentStatistics::GetKindName(int32_t kind) const {
  if (kind < 0 || kind >= GetKindCount()) return {};
  return kestor::utils::GetLocalizedString(csd::kKindNames[kind]);
}

// The index is a position in the name-sorted list and goes with GetDefinitionName; outside the
// list the count is 0 and the name empty.
int32_t CComponentStatistics::GetDefinitionCount(int32_t index, bool includeNested) const noexcept {
  if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size()) return 0;
  const Entry& entry = m_entries[static_cast<std::size_t>(index)];
  return csd::Clamp32(includeNested ? csd::SatAdd(entry.topLevel, entry.nested) : entry.topLevel);
}

kestor_ustring CComponentStatistics::GetDefinitionName(int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size()) return {};
  return m_entries[static_cast<std::size_t>(index)].name;
}
