/*
 * Compares the runtime class registry with a fixed table of expected names, bases and schemas, and
 * returns the differences as text. The check runs in two directions: it walks the linked list of
 * registered classes and looks each one up in the table, then on request walks the table and looks
 * each entry up in the registry. Neither pass changes the registry, so the result depends on which
 * classes have registered by the time of the call.
 */
#include "RuntimeClassTable.h"

#include "Object.h"

#include <algorithm>
#include <cstring>

namespace kestor::mfc {

namespace {

// Keeps the rows short. Rows written with a bare 0 instead of V(...) expect m_wSchema to be
// exactly 0.
constexpr uint32_t V(uint32_t version) { return VersionableSchema(version); }

// Rows must stay in strcmp order of className, because FindEntry searches by halves: CEdge comes
// before CEdgeUse, and both before CEntity. A row out of place can make the lookup miss classes
// that are in the table.
constexpr PersistentClassEntry kPersistentClasses[] = {
    {"CArcCurve", "CCurve", V(3)},
    {"CAttribute", "CEntity", V(0)},
    {"CAttributeContainer", "CEntity", V(0)},
    {"CAttributeNamed", "CAttribute", V(1)},
    {"CBackgroundImage", "CEntity", V(10)},
    {"CCamera", "CObject", V(5)},
    {"CComponent", "CDrawingElement", V(11)},
    {"CComponentBehavior", "CEntity", V(5)},
    {"CComponentDefinition", "CComponent", V(11)},
    {"CComponentInstance", "CDrawingElement", V(6)},
    {"CConstructionGeometry", "CDrawingElement", V(0)},
    {"CConstructionLine", "CConstructionGeometry", V(1)},
    {"CConstructionPoint", "CConstructionGeometry", V(0)},
    {"CCurve", "CEntity", V(4)},
    {"CCustomLineStyle", "CEntity", V(2)},
    {"CDefinitionList", "CEntity", V(0)},
    {"CDib", "CObject", V(3)},
    {"CDimension", "CDrawingElement", V(1)},
    {"CDimensionLinear", "CDimension", V(6)},
    {"CDimensionRadial", "CDimension", V(2)},
    {"CDimensionStyle", "CEntity", V(4)},
    {"CDrawingElement", "CEntity", V(9)},
    {"CEdge", "CDrawingElement", V(2)},
    {"CEdgeUse", "CEntity", V(1)},
    {"CEntity", "CObject", V(5)},
    {"CFace", "CDrawingElement", V(3)},
    {"CFaceTextureCoords", "CAttribute", V(4)},
    {"CFontManager", "CEntity", V(0)},
    {"CGroup", "CComponentInstance", V(1)},
    {"CImage", "CComponentInstance", V(1)},
    {"CLayer", "CEntity", V(3)},
    {"CLayerManager", "CEntity", V(4)},
    {"CLineStyleManager", "CEntity", V(1)},
    {"CLoop", "CEntity", V(1)},
    {"CMaterial", "CEntity", V(12)},
    {"CMaterialManager", "CEntity", V(4)},
    {"CPageList", "CEntity", V(1)},
    {"CPdFont", "CEntity", V(1)},
    {"CPlandrixModel", "CObject", V(29)},
    {"CPlandrixPage", "CEntity", V(1)},
    {"CPlmStyle", "CEntity", V(1)},
    {"CPlmStyleManager", "CEntity", V(2)},
    {"CPolyline3d", "CDrawingElement", V(0)},
    {"CRelationship", "CEntity", V(0)},
    {"CRelationshipMap", "CEntity", V(0)},
    {"CRenderingOptions", "CEntity", V(38)},
    {"CSchemaFile", "CObject", V(1)},
    {"CSchemaFilterFile", "CObject", V(0)},
    {"CSchemaZipFile", "CObject", V(1)},
    {"CSectionPlane", "CDrawingElement", V(3)},
    {"CShadowInfo", "CEntity", V(7)},
    {"CSketchCS", "CDrawingElement", V(0)},
    {"CText", "CDrawingElement", V(9)},
    {"CTextStyle", "CEntity", V(5)},
    {"CTexture", "CEntity", V(6)},
    {"CThumbnail", "CEntity", V(1)},
    {"CVersionInfo", "CObject", 0},
    {"CVersionMap", "CObject", 0},
    {"CVertex", "CEntity", V(0)},
    {"CViewPage", "CPlandrixPage", V(12)},
    {"CWatermark", "CEntity", V(1)},
    {"CWatermarkManager", "CEntity", V(2)},
};
// Catches a row added or dropped without the count being changed; it does not check the order.
static_assert(std::size(kPersistentClasses) == 62);

// Returns the row for the name, or null. The pointer refers to the static table, so it stays valid
// and the caller does not own it.
const PersistentClassEntry* FindEntry(const char* name) noexcept {
  const auto it = std::lower_bound(std::begin(kPersistentClasses), std::end(kPersistentClasses), name,
                                   [](const PersistentClassEntry& e, const char* n) {
                                     return std::strcmp(e.className, n) < 0;
                                   });
  // lower_bound gives the first row not less than the name, which may be a different class:
  // "CEdgeX" lands on CEntity. Hence the second comparison, made only after the end of the table
  // is ruled out.
  return it != std::end(kPersistentClasses) && std::strcmp(it->className, name) == 0 ? &*it : nullptr;
}

}  // namespace

std::span<const PersistentClassEntry> PersistentClassTable() noexcept { return kPersistentClasses; }

std::vector<std::string> CheckRuntimeClassRegistry(bool requireAll) {
  std::vector<std::string> problems;
  for (const CRuntimeClass* r = FirstRuntimeClass(); r != nullptr; r = r->m_pNextClass) {
    const std::string name = r->m_lpszClassName;
    const PersistentClassEntry* entry = FindEntry(r->m_lpszClassName);
    // When two records share a name, the one the lookup does not return is reported here and
    // skipped, while the returned one goes on to the checks below.
    if (FindRuntimeClass(r->m_lpszClassName) != r) {
      problems.push_back(name + ": registered twice");
      continue;
    }
    if (entry == nullptr) {
      problems.push_back(name + ": registered but not a persistent class");
      continue;
    }
    // A record without a base is compared as "", which equals no baseName in the table, so it is
    // reported as a base mismatch. Bases are matched by name, not by record address.
    const char* base = r->m_pBaseClass != nullptr ? r->m_pBaseClass->m_lpszClassName : "";
    if (std::strcmp(base, entry->baseName) != 0) {
      problems.push_back(name + ": base " + base + ", expected " + entry->baseName);
    }
    // The base, schema and create function checks are independent, so one class can add up to
    // three lines. Schemas are compared and printed as VersionableSchema returns them, not as the
    // argument written in V(...).
    if (r->m_wSchema != entry->schema) {
      problems.push_back(name + ": schema " + std::to_string(r->m_wSchema) + ", expected " +
                         std::to_string(entry->schema));
    }
    if (r->m_pfnCreateObject == nullptr) problems.push_back(name + ": no create function");
  }
  // Without requireAll, a program that registers only some of the classes can still get an empty
  // result. These lines follow those of the first pass, in table order.
  if (requireAll) {
    for (const PersistentClassEntry& entry : kPersistentClasses) {
      if (FindRuntimeClass(entry.className) == nullptr) {
        problems.push_back(std::string(entry.className) + ": not registered");
      }
    }
  }
  return problems;
}

}  // namespace kestor::mfc
