#include "Archive.h"
#include "ArchiveTestSupport.h"
#include "FileFormatVersion.h"
#include "RuntimeClassTable.h"
#include "VersionMap.h"
#include "VersionMapTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace version_map_test {

using namespace archive_test;
using kestor::mfc::CArchive;
using kestor::mfc::ClassVersionRow;
using kestor::mfc::ClassVersionTable;
using kestor::mfc::CRuntimeClass;
using kestor::mfc::CVersionMap;
using kestor::mfc::GetFileClassVersion;
using kestor::mfc::GetRegisteredVersionMap;
using kestor::mfc::SetCurrentVersionMap;
using kestor::mfc::VersionableSchema;
using kestor::mfc::WritableFileFormatVersions;

// A record that is not registered: the maps key on names only.
CRuntimeClass Record(const char* name, uint32_t schema) { return {name, 0, schema, nullptr, nullptr, nullptr}; }

// The bytes of a whole map as a save writes it: the class record first, then the pairs.
Bytes MapBytes(std::initializer_list<std::pair<const char*, int32_t>> pairs) {
  Bytes bytes = Concat({{0xFF, 0xFF}, ClassRecordBytes(0, "CVersionMap")});
  for (const auto& [name, version] : pairs) bytes = Concat({bytes, StringBytes(name), Int32Bytes(static_cast<uint32_t>(version))});
  return Concat({bytes, StringBytes("End-Of-Version-Map"), Int32Bytes(0)});
}

std::unique_ptr<CVersionMap> ReadMap(const Bytes& bytes) {
  std::unique_ptr<CVersionMap> map;
  Load(bytes, [&](CArchive& ar) {
    CVersionMap* read = nullptr;
    ar >> read;
    map.reset(read);
  });
  return map;
}

TEST(VersionMap, TheTableHoldsSixtyClassesAndTheirCurrentVersions) {
  const auto table = ClassVersionTable();
  ASSERT_EQ(table.size(), 60u);
  const auto classes = kestor::mfc::PersistentClassTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(std::strcmp(table[i - 1].className, table[i].className), 0);
    }
    // The 19000 column is every class's current version.
    const auto it = std::find_if(classes.begin(), classes.end(),
                                 [&](const auto& entry) { return std::strcmp(entry.className, table[i].className) == 0; });
    ASSERT_NE(it, classes.end()) << table[i].className;
    EXPECT_EQ(VersionableSchema(static_cast<uint32_t>(table[i].versions[12])), it->schema) << table[i].className;
    // A class present in a version stays in the later ones.
    for (int v = 1; v < 13; ++v) {
      if (table[i].versions[v - 1] != ClassVersionRow::kAbsent) {
        EXPECT_NE(table[i].versions[v], ClassVersionRow::kAbsent) << table[i].className;
      }
    }
  }
}

TEST(VersionMap, EveryRegisteredMapHoldsItsColumnOfTheTable) {
  // The registrations of every class linked into this program have run; they must agree.
  const auto versions = WritableFileFormatVersions();
  for (std::size_t column = 0; column < versions.size(); ++column) {
    const CVersionMap* map = GetRegisteredVersionMap(versions[column]);
    ASSERT_NE(map, nullptr);
    std::size_t present = 0;
    for (const ClassVersionRow& row : ClassVersionTable()) {
      if (row.versions[column] == ClassVersionRow::kAbsent) {
        EXPECT_FALSE(map->Contains(row.className)) << row.className << " in " << versions[column];
        continue;
      }
      ++present;
      EXPECT_EQ(map->GetVersion(row.className), row.versions[column]) << row.className << " in " << versions[column];
    }
    EXPECT_EQ(map->GetCount(), present) << versions[column];
  }
  EXPECT_EQ(GetRegisteredVersionMap(19000)->GetCount(), 60u);
  EXPECT_FALSE(GetRegisteredVersionMap(3000)->Contains("CAttribute"));
  EXPECT_EQ(GetRegisteredVersionMap(12000), nullptr);
}

TEST(VersionMap, ASaveWritesTheWholeMapOfItsTargetVersion) {
  const auto versions = WritableFileFormatVersions();
  for (std::size_t column = 0; column < versions.size(); ++column) {
    Bytes expected = Concat({{0xFF, 0xFF}, ClassRecordBytes(0, "CVersionMap")});
    for (const ClassVersionRow& row : ClassVersionTable()) {
      if (row.versions[column] == ClassVersionRow::kAbsent) continue;
      expected = Concat({expected, StringBytes(row.className), Int32Bytes(static_cast<uint32_t>(row.versions[column]))});
    }
    expected = Concat({expected, StringBytes("End-Of-Version-Map"), Int32Bytes(0)});
    EXPECT_EQ(Store([&](CArchive& ar) { kestor::mfc::WriteVersionMap(ar, versions[column]); }), expected)
        << versions[column];
  }
  const Bytes current = Store([](CArchive& ar) { kestor::mfc::WriteVersionMap(ar, 19000); });
  const Bytes first = Concat({StringBytes("CArcCurve"), Int32Bytes(3)});
  const Bytes last = Concat({StringBytes("CWatermarkManager"), Int32Bytes(2), StringBytes("End-Of-Version-Map"), Int32Bytes(0)});
  EXPECT_TRUE(std::equal(first.begin(), first.end(), current.begin() + 17));
  EXPECT_TRUE(std::equal(last.rbegin(), last.rend(), current.rbegin()));
  EXPECT_TRUE(Store([](CArchive& ar) { kestor::mfc::WriteVersionMap(ar, 20000); }).empty());
}

TEST(VersionMap, ReadingRenamesLegacyClassesAndKeepsTheLastPair) {
  const auto map = ReadMap(MapBytes({{"CTolvardDoc", 22}, {"CTolvardPage", 1}, {"CAnnotation", 9}, {"CEdge", 1},
                                     {"CEdge", 2}}));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->GetVersion("CPlandrixModel"), 22);
  EXPECT_EQ(map->GetVersion("CPlandrixPage"), 1);
  EXPECT_EQ(map->GetVersion("CText"), 9);
  EXPECT_EQ(map->GetVersion("CEdge"), 2);
  EXPECT_FALSE(map->Contains("CTolvardDoc"));
  EXPECT_EQ(map->GetCount(), 4u);

  // A map that the file cuts short ends the load with cause 3.
  Bytes cut = MapBytes({{"CEdge", 2}});
  cut.resize(cut.size() - 10);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ArchiveCause([&] {
              Load(cut, [](CArchive& ar) {
                try {
                  ar.ReadObject(nullptr);
                } catch (...) {
                  delete ar.GetLoadedObject(2);  // the map whose reading failed stays the reader's
                  throw;
                }
              });
            }),
            kestor::mfc::CArchiveException::kEndOfFile);
  testing::internal::GetCapturedStderr();
}

TEST(VersionMap, NewerClassesMakeAFileUnreadable) {
  struct Case {
    std::initializer_list<std::pair<const char*, int32_t>> pairs;
    bool newer;
  };
  const Case cases[] = {
      {{{"CPlandrixModel", 29}, {"CEdge", 2}}, false},
      {{{"CPlandrixModel", 30}}, true},
      {{{"CCircularArc", 99}, {"CExportOptions", 5}, {"CHiddenEntities", 1}}, false},
      {{{"CUnknownThing", 0}}, true},
      {{{"CEdge", -1}}, true},  // compared as unsigned numbers
      {{{"CEdge", 1}}, false},
  };
  for (const Case& c : cases) {
    const auto map = ReadMap(MapBytes(c.pairs));
    EXPECT_EQ(CVersionMap::HasNewerClasses(map.get()), c.newer) << c.pairs.begin()->first;
  }
  const CVersionMap empty;
  EXPECT_FALSE(CVersionMap::HasNewerClasses(&empty));
  EXPECT_FALSE(CVersionMap::HasNewerClasses(nullptr));
}

TEST(VersionMap, FileClassVersionsComeFromTheCurrentMap) {
  CRuntimeClass options = Record("CRenderingOptions", VersionableSchema(38));
  CRuntimeClass attribute = Record("CAttribute", VersionableSchema(0));
  CRuntimeClass camera = Record("CCamera", VersionableSchema(5));
  ASSERT_EQ(kestor::mfc::GetCurrentVersionMap(), nullptr);
  EXPECT_EQ(GetFileClassVersion(&options), 38) << "no current map: the current version";

  {
    auto* file = new CVersionMap(*GetRegisteredVersionMap(3000));
    kestor::mfc::CurrentVersionMapScope scope(file);
    EXPECT_EQ(GetFileClassVersion(&options), 22);
    EXPECT_EQ(GetFileClassVersion(&attribute), 0) << "absent from 3000 files";
    EXPECT_EQ(GetFileClassVersion(&options), 22);
    file->SetVersion(&options, 23);  // a change of the current map is seen at once
    EXPECT_EQ(GetFileClassVersion(&options), 23);

    auto* next = new CVersionMap;
    next->SetVersion(&camera, 4);
    SetCurrentVersionMap(next);  // deletes the previous one
    EXPECT_EQ(GetFileClassVersion(&camera), 4);
    EXPECT_EQ(GetFileClassVersion(&options), 0);
  }
  EXPECT_EQ(kestor::mfc::GetCurrentVersionMap(), nullptr);
  EXPECT_EQ(GetFileClassVersion(&camera), 5);

  // Files older than 0.1.22 carry no map: every class reads as version 0.
  Load({}, [&](CArchive& ar) {
    kestor::mfc::CurrentVersionMapScope scope(kestor::mfc::ReadFileVersionMap(ar, 1021));
    ASSERT_NE(kestor::mfc::GetCurrentVersionMap(), nullptr);
    EXPECT_EQ(GetFileClassVersion(&options), 0);
  });
}

// The answers are kept in the class records: every way the current map or its entries change
// must show at once, and a copy or a map made later at a freed map's address must not answer
// with what the records kept for another map.
TEST(VersionMap, FileClassVersionsFollowCopiesAssignmentsAndExchanges) {
  CRuntimeClass edge = Record("CEdge", VersionableSchema(2));
  ASSERT_EQ(kestor::mfc::GetCurrentVersionMap(), nullptr);

  auto* first = new CVersionMap;
  first->SetVersion(&edge, 1);
  kestor::mfc::CurrentVersionMapScope scope(first);
  EXPECT_EQ(GetFileClassVersion(&edge), 1);

  // A copy made current answers as the original did; a change of the original after it does not
  // reach the copy.
  auto* copy = new CVersionMap(*first);
  first->SetVersion(&edge, 7);
  CVersionMap* previous = kestor::mfc::ExchangeCurrentVersionMap(copy);
  ASSERT_EQ(previous, first);
  EXPECT_EQ(GetFileClassVersion(&edge), 1);
  delete kestor::mfc::ExchangeCurrentVersionMap(first);
  EXPECT_EQ(GetFileClassVersion(&edge), 7);

  // Assigning to the current map changes its answers.
  CVersionMap other;
  other.SetVersion(&edge, 3);
  *first = other;
  EXPECT_EQ(GetFileClassVersion(&edge), 3);
  first->RemoveAll();
  EXPECT_EQ(GetFileClassVersion(&edge), 0) << "absent";

  // Maps made one after another (a freed one's address may come again) each answer for their own.
  for (int32_t version = 4; version < 8; ++version) {
    auto* next = new CVersionMap;
    next->SetVersion(&edge, version);
    SetCurrentVersionMap(next);
    EXPECT_EQ(GetFileClassVersion(&edge), version);
  }
  SetCurrentVersionMap(nullptr);
  EXPECT_EQ(GetFileClassVersion(&edge), 2) << "no current map: the current version";
}

TEST(VersionMap, RegistrationAndReleaseOfTheRegisteredMaps) {
  CRuntimeClass edge = Record("CEdge", VersionableSchema(2));
  EXPECT_FALSE(kestor::mfc::RegisterClassVersion(12000, &edge, 2));
  // What a class registers goes into the maps (here its table values again).
  const kestor::mfc::ClassVersionRegistrar registrar(&edge, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
  EXPECT_EQ(GetRegisteredVersionMap(5000)->GetVersion(&edge), 2);

  const auto before = GetRegisteredVersionMap(19000)->GetEntries();
  kestor::mfc::DeleteRegisteredVersionMaps();
  EXPECT_EQ(GetRegisteredVersionMap(19000)->GetEntries(), before) << "built again on the next use";
}

}  // namespace version_map_test
