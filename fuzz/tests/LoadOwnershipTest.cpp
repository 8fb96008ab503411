// A failed load frees exactly what it made: a whole component (faces, a material with a texture
// and its picture, layers, nested definitions and placements) cut short at every byte, in
// every writable version, is refused and leaves nothing behind. A double free or a use after
// free stops the test in the sanitizers; a leak fails the leak check after each sweep.
#include "Component.h"
#include "DebugOutput.h"
#include "DefinitionList.h"
#include "Edge.h"
#include "Face.h"
#include "FileFormatVersion.h"
#include "FuzzModel.h"
#include "FuzzTargets.h"
#include "Archive.h"
#include "UndoRecording.h"
#include "Validity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define LOAD_OWNERSHIP_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LOAD_OWNERSHIP_LEAK_CHECK 1
#endif
#endif
#ifdef LOAD_OWNERSHIP_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using kestor::fuzz::LoadComponentFile;

// True when nothing leaked since the process began (always true without the sanitizers).
bool NothingLeaked() {
#ifdef LOAD_OWNERSHIP_LEAK_CHECK
  return __lsan_do_recoverable_leak_check() == 0;
#else
  return true;
#endif
}

const uint8_t* Data(const std::string& bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); }

class LoadOwnership : public testing::TestWithParam<int32_t> {
 protected:
  LoadOwnership() { kestor::utils::SetTraceSilent(true); }
  ~LoadOwnership() override { kestor::utils::SetTraceSilent(false); }
  const UndoRecordingSuspendScope m_suspend;
};

// Off until the layers that a definition's layer manager reads stop leaking when the load fails
// (the leak check finds them; fuzz/findings-open/archive holds the inputs).
TEST_P(LoadOwnership, AComponentCutAtEveryByteIsRefusedAndLeavesNothing) {
  CComponent* model = kestor::fuzz::MakeSeedComponent();
  const std::string file = kestor::fuzz::StoreComponentFile(*model, GetParam());
  kestor::fuzz::EraseModel(model);

  for (std::size_t cut = 0; cut < file.size(); ++cut) {
    CComponent* read = LoadComponentFile(Data(file), cut, kestor::mfc::CArchive::kDefaultBufferSize);
    ASSERT_EQ(read, nullptr) << "cut at " << cut << " of " << file.size();
  }
  EXPECT_TRUE(NothingLeaked());
  // Whole files go through the archive target (check, repair, every version) in the corpus replay.
}

INSTANTIATE_TEST_SUITE_P(EveryWritableVersion, LoadOwnership,
                         testing::ValuesIn(kestor::mfc::WritableFileFormatVersions().begin(),
                                           kestor::mfc::WritableFileFormatVersions().end()));

// Face edges that the component does not list: the repair lists them, so that erasing the
// component frees them with their vertices.
TEST(LoadOwnershipRepair, EdgesOnlyAFaceReachesAreListedByTheRepair) {
  const UndoRecordingSuspendScope suspend;
  const std::string file = kestor::fuzz::StoreUnlistedEdgeFile(kestor::mfc::kCurrentFileFormatVersion);
  CComponent* read = LoadComponentFile(Data(file), file.size(), kestor::mfc::CArchive::kDefaultBufferSize);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->GetCount(), 1) << "the face alone";
  SetValiditySkipped(false);
  ValidityCache cache;
  read->CheckValidity(kValidityRepair, &cache);
  SetValiditySkipped(true);
  ClearValidityProblems();
  int32_t edges = 0;
  for (int32_t i = 0; i < read->GetCount(); ++i) edges += dynamic_cast<CEdge*>(read->GetAt(static_cast<uint32_t>(i))) != nullptr;
  EXPECT_EQ(edges, 4);
  kestor::fuzz::EraseModel(read);
  EXPECT_TRUE(NothingLeaked());
}

// A damaged component, read and repaired, is written as it is then, and that file passes the
// check and is written again as read: an edge that removing an inner loop lists (one with a
// vertex missing) is checked with the others, not left for the next load to erase; a textured
// material whose stored average colour its picture does not give keeps the colour it read; the
// colour of the oldest layer record is read opaque, as a material record reads it; the loops
// through a vertex whose position the repair resets take the convexity that a read computes.
// Each file is written at 19000 and at an older version: 18000 for an input whose plain
// definition has no fixed dictionaries (a read below 18000 gives them, so a file written there
// settles from its first re-save on, not from the first write).
struct DamagedInput {
  const char* name;
  int32_t olderVersion;
};

class WrittenAfterRepair : public testing::TestWithParam<DamagedInput> {};

TEST_P(WrittenAfterRepair, ReadsBackValidAndAsWritten) {
  const UndoRecordingSuspendScope suspend;
  std::ifstream in(std::string(PD_FUZZ_DIR) + "/regressions/archive/" + GetParam().name, std::ios::binary);
  const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(input.size(), kestor::fuzz::kArchiveChoiceBytes);
  const std::string body = input.substr(kestor::fuzz::kArchiveChoiceBytes);
  CComponent* read = LoadComponentFile(Data(body), body.size(), kestor::mfc::CArchive::kDefaultBufferSize);
  ASSERT_NE(read, nullptr);
  SetValiditySkipped(false);
  {
    ValidityCache cache;
    read->CheckValidity(kValidityRepair, &cache);
  }
  ClearValidityProblems();
  for (const int32_t version : {kestor::mfc::kCurrentFileFormatVersion, GetParam().olderVersion}) {
    SCOPED_TRACE(version);
    const std::string written = kestor::fuzz::StoreComponentFile(*read, version);
    CComponent* back = LoadComponentFile(Data(written), written.size(), kestor::mfc::CArchive::kDefaultBufferSize);
    ASSERT_NE(back, nullptr);
    ValidityCache cache;
    EXPECT_EQ(back->CheckValidity(kValidityReport, &cache), kValid) << GetValidityProblems().ToUtf8();
    ClearValidityProblems();
    EXPECT_TRUE(kestor::fuzz::StoreComponentFile(*back, version) == written);
    kestor::fuzz::EraseModel(back);
  }
  SetValiditySkipped(true);
  kestor::fuzz::EraseModel(read);
}

INSTANTIATE_TEST_SUITE_P(
    DamagedInputs, WrittenAfterRepair,
    testing::Values(
        DamagedInput{"inner-loop-removed-by-the-repair-leaks-its-edge", 14000},
        DamagedInput{"textured-material-whose-stored-average-its-picture-does-not-give-changes-colour-at-each-read", 14000},
        DamagedInput{"oldest-layer-record-colour-alpha-kept-then-made-opaque-by-the-next-read", 14000},
        DamagedInput{"vertex-moved-by-the-repair-keeps-the-loop-convexity-the-next-read-recomputes", 18000}));

}  // namespace

#undef LOAD_OWNERSHIP_LEAK_CHECK
