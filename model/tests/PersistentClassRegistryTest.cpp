// Every persistent class of the presentation and annotation layers is registered with its base,
// its schema and a create function, and its class versions stand in all thirteen maps: present
// from the first file-format version that knows the class, never above the current version, and
// the current version at 19000.
#include "FileFormatVersion.h"
#include "Object.h"
#include "RuntimeClassTable.h"
#include "VersionMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace persistent_class_registry_test {

// One row of facts written out by hand, so raising a class version in the code fails this test
// until its row here is raised too.
struct PersistentClass {
  const char* name;
  const char* base;
  uint32_t version;
  // Lowest target whose map must list the class: 3000 puts it in all of kTargets, 19000 in the
  // last one only.
  int32_t firstTarget;
};

constexpr int32_t kTargets[] = {3000, 4000, 5000, 6000, 7000, 8000, 13000, 14000, 15000, 16000, 17000, 18000, 19000};

constexpr PersistentClass kClasses[] = {
    {"CRenderingOptions", "CEntity", 38, 3000},
    {"CCamera", "CObject", 5, 4000},
    {"CSketchCS", "CDrawingElement", 0, 3000},
    {"CLayer", "CEntity", 3, 3000},
    {"CLayerManager", "CEntity", 4, 3000},
    {"CCustomLineStyle", "CEntity", 2, 19000},
    {"CLineStyleManager", "CEntity", 1, 19000},
    {"CConstructionGeometry", "CDrawingElement", 0, 3000},
    {"CConstructionLine", "CConstructionGeometry", 1, 3000},
    {"CConstructionPoint", "CConstructionGeometry", 0, 3000},
    {"CPolyline3d", "CDrawingElement", 0, 3000},
    {"CPdFont", "CEntity", 1, 3000},
    {"CFontManager", "CEntity", 0, 3000},
    {"CText", "CDrawingElement", 9, 3000},
    {"CTextStyle", "CEntity", 5, 3000},
    {"CSectionPlane", "CDrawingElement", 3, 3000},
    {"CShadowInfo", "CEntity", 7, 3000},
    {"CWatermark", "CEntity", 1, 3000},
    {"CWatermarkManager", "CEntity", 2, 6000},
    {"CPlandrixPage", "CEntity", 1, 3000},
    {"CViewPage", "CPlandrixPage", 12, 3000},
    {"CPageList", "CEntity", 1, 4000},
    {"CPlmStyle", "CEntity", 1, 6000},
    {"CPlmStyleManager", "CEntity", 2, 6000},
    {"CSchemaZipFile", "CObject", 1, 14000},
    {"CSchemaFile", "CObject", 1, 14000},
    {"CSchemaFilterFile", "CObject", 0, 14000},
    {"CPlandrixModel", "CObject", 29, 3000},
    {"CDimension", "CDrawingElement", 1, 3000},
    {"CDimensionLinear", "CDimension", 6, 3000},
    {"CDimensionRadial", "CDimension", 2, 3000},
    {"CDimensionStyle", "CEntity", 4, 3000},
};

TEST(PersistentClassRegistry, PresentationAndAnnotationClassesInEveryMap) {
  // Checked once for the whole registry; the loop below picks out the lines about its own classes,
  // so a problem with another class does not fail this test.
  const std::vector<std::string> problems = kestor::mfc::CheckRuntimeClassRegistry(false);
  for (const PersistentClass& c : kClasses) {
    SCOPED_TRACE(c.name);
    const kestor::mfc::CRuntimeClass* record = kestor::mfc::FindRuntimeClass(c.name);
    ASSERT_NE(record, nullptr);
    // Must stop the test here, since the next line reads through the base pointer.
    ASSERT_NE(record->m_pBaseClass, nullptr);
    EXPECT_STREQ(record->m_pBaseClass->m_lpszClassName, c.base);
    EXPECT_EQ(record->m_wSchema, kestor::mfc::VersionableSchema(c.version));
    EXPECT_NE(record->m_pfnCreateObject, nullptr);
    // rfind with position 0 matches only at the start of the line. The colon keeps a line about
    // CLayerManager from counting against CLayer.
    for (const std::string& problem : problems) EXPECT_NE(problem.rfind(std::string(c.name) + ":", 0), 0u) << problem;
    for (int32_t target : kTargets) {
      SCOPED_TRACE(target);
      const kestor::mfc::CVersionMap* map = kestor::mfc::GetRegisteredVersionMap(target);
      ASSERT_NE(map, nullptr);
      // CWatermarkManager, with firstTarget 6000, must be missing at 3000, 4000 and 5000 and
      // present from 6000 on.
      EXPECT_EQ(map->Contains(c.name), target >= c.firstTarget);
      if (target < c.firstTarget) continue;
      // Older targets may hold a lower version of the class: CRenderingOptions may have anything
      // up to 38 before 19000, but exactly 38 there.
      EXPECT_LE(map->GetVersion(c.name), static_cast<int32_t>(c.version));
      if (target == 19000) {
        EXPECT_EQ(map->GetVersion(c.name), static_cast<int32_t>(c.version));
      }
    }
  }
}

}  // namespace persistent_class_registry_test
