// The creator behind every loading function, the save's frame and the switches both put back:
// with loaders and savers that the test chooses, so that every way out is taken.
#include "ApiTestSupport.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "FileFormatVersion.h"
#include "Guid.h"
#include "Models.h"
#include "NotificationCenter.h"
#include "PlandrixModel.h"
#include "Validity.h"
#include "VertexNormals.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace model_creation_test {

using kestor::utils::kestor_ustring;
using plandrix::pdapi::CreateModelWithLoader;
using plandrix::pdapi::ModelOf;

// The process-wide switches that a call must leave as it found them.
struct Switches {
  // The initializers read the live state whenever an object is made, so Switches() is a snapshot
  // of that moment and two of them compare a before with an after.
  bool undo = IsUndoRecordingOn();
  bool notifications = CNotificationCenter::Instance().IsEnabled();
  bool skipValidity = IsValiditySkipped();
  int32_t target = kestor::mfc::GetFileFormatVersion();
  bool operator==(const Switches&) const = default;
};

// Booleans print as 0 or 1, for example "undo 1 notifications 1 skip 1 target 19000".
std::string Describe(const Switches& s) {
  return "undo " + std::to_string(s.undo) + " notifications " + std::to_string(s.notifications) + " skip " +
         std::to_string(s.skipValidity) + " target " + std::to_string(s.target);
}

class ModelCreationTest : public api_test::ApiTest {
 protected:
  // The library's state at start: validity checks skipped, notifications on.
  ModelCreationTest() { SetValiditySkipped(true); }
  // Frees a model left by a test that ended early or did not release it. A released reference is
  // null and is passed over.
  ~ModelCreationTest() override {
    if (model.ptr != nullptr) PDModelRelease(&model);
  }

  // Has to be null before each creation: a reference that holds something is refused with
  // PD_ERROR_OVERWRITE_VALID.
  PDModelRef model{nullptr};
};

// What a loader saw while it ran.
struct Seen {
  bool called = false;
  // Taken once when the record is made, before the load; the loader overwrites it with a snapshot
  // from inside.
  Switches during;
  bool loadingThroughInterface = false;
};

// Runs each outcome with undo recording on and off beforehand. A creator that simply switched
// recording on at its end would pass the first round and fail the second.
TEST_F(ModelCreationTest, EveryWayOutOfTheLoaderGivesItsCodeAndPutsTheSwitchesBack) {
  struct Case {
    const char* what;
    std::function<bool(CPlandrixModel&)> body;
    PDResult code;
  };
  // The last two cases throw in different ways: a standard exception by value and a file exception
  // by pointer, which a handler for std::exception does not catch. Both must end in the same code.
  const std::vector<Case> cases = {
      {"read", [](CPlandrixModel&) { return true; }, PD_ERROR_NONE},
      {"not read", [](CPlandrixModel&) { return false; }, PD_ERROR_SERIALIZATION},
      {"not a model file",
       [](CPlandrixModel& m) {
         // The loader still returns true here, so the status has to be looked at even after a read
         // that reports success.
         m.SetLoadStatus(CPlandrixModel::kNotAModel);
         return true;
       },
       PD_ERROR_MODEL_INVALID},
      {"newer file",
       [](CPlandrixModel& m) {
         m.SetLoadStatus(CPlandrixModel::kNewerFile);
         return true;
       },
       PD_ERROR_MODEL_VERSION},
      {"a failure of the core", [](CPlandrixModel&) -> bool { throw std::runtime_error("broken"); },
       PD_ERROR_UNKNOWN_EXCEPTION},
      {"a file exception",
       [](CPlandrixModel&) -> bool { throw new kestor::mfc::CFileException(kestor::mfc::CFileException::kGeneric, -1); },
       PD_ERROR_UNKNOWN_EXCEPTION},
  };
  for (bool undoOn : {true, false}) {
    if (undoOn) {
      EnableUndoRecording();
    } else {
      DisableUndoRecording();
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (undoOn ? ", undo on" : ", undo off"));
      const Switches before;
      Seen seen;
      // The lambda holds a copy, which makes the count 2 while the loader lives. Back at 1 after
      // the call, no copy of the loader has been kept, also when it threw.
      auto token = std::make_shared<int>(0);
      const PDResult result = CreateModelWithLoader(&model, [&, token](CPlandrixModel& m) {
        seen.called = true;
        // A new object, so the switches are read now, while the load is under way.
        seen.during = Switches();
        seen.loadingThroughInterface = m.IsLoadingThroughInterface();
        return c.body(m);
      });
      EXPECT_EQ(result, c.code);
      EXPECT_EQ(token.use_count(), 1) << "the loader is destroyed";
      EXPECT_TRUE(seen.called);
      EXPECT_FALSE(seen.during.undo) << "undo recording is off for the load";
      EXPECT_FALSE(seen.during.notifications) << "notifications are suspended";
      EXPECT_FALSE(seen.during.skipValidity) << "the validity check runs after the read";
      EXPECT_TRUE(seen.loadingThroughInterface) << "it repairs without asking";
      EXPECT_EQ(Switches(), before) << Describe(Switches()) << " after, " << Describe(before) << " before";
      if (c.code == PD_ERROR_NONE) {
        // Must stop the test when null, since the next lines read through the model.
        ASSERT_NE(model.ptr, nullptr);
        EXPECT_FALSE(ModelOf(model)->IsLoadingThroughInterface());
        // The caller's reference is the single one, so the release below destroys the model. It
        // also leaves the reference null for the next case.
        EXPECT_EQ(ModelOf(model)->GetRefCount(), 1);
        EXPECT_EQ(PDModelRelease(&model), PD_ERROR_NONE);
      } else {
        EXPECT_EQ(model.ptr, nullptr) << "no model is handed out";
      }
    }
  }
}

// Two bad outputs: no place for the reference, and a place that already holds one. In neither case
// may the loader run.
TEST_F(ModelCreationTest, TheOutputIsCheckedBeforeAnythingIsMade) {
  for (bool held : {false, true}) {
    int calls = 0;
    auto token = std::make_shared<int>(0);
    // An address that is no object. The creator may compare it with null but must not read through
    // it or release it.
    PDModelRef other{held ? reinterpret_cast<void*>(0x10) : nullptr};
    const PDResult result = CreateModelWithLoader(held ? &other : nullptr, [&, token](CPlandrixModel&) {
      ++calls;
      return true;
    });
    EXPECT_EQ(result, held ? PD_ERROR_OVERWRITE_VALID : PD_ERROR_NULL_POINTER_OUTPUT);
    EXPECT_EQ(calls, 0);
    // The loader is destroyed even though it was never called.
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(other.ptr, held ? reinterpret_cast<void*>(0x10) : nullptr);
  }
}

TEST_F(ModelCreationTest, ALoadedModelGetsFreshVertexNormalsAndTheTitleOfItsPath) {
  // Stale normals left in the root and in a definition must not survive into the handed-out model.
  auto stale = [](CComponent& component) {
    // Fills the cache with three normals and marks it valid, so nothing in it asks for a new
    // calculation; the creator has to renew it regardless.
    VertexNormalCache* cache = component.GetVertexNormalCache();
    cache->normals.assign(3, kestor::geometry::CVector3d(0, 0, 1));
    cache->valid = true;
  };
  CComponent* definition = nullptr;
  ASSERT_EQ(CreateModelWithLoader(&model,
                                  [&](CPlandrixModel& m) {
                                    // Kept for the checks after the load. The definition belongs
                                    // to the model, so the pointer is good only until the release.
                                    definition = m.CreateDefinitionNamed(u"part");
                                    stale(*m.GetRoot());
                                    stale(*definition);
                                    m.SetPath(u"/data/models/b.c.plm");
                                    return true;
                                  }),
            PD_ERROR_NONE);
  CPlandrixModel* loaded = ModelOf(model);
  // Valid and empty together mean that the normals were worked out anew for a root without
  // geometry; a cache that was merely reset would not be valid.
  EXPECT_TRUE(loaded->GetRoot()->GetVertexNormalCache()->valid);
  EXPECT_TRUE(loaded->GetRoot()->GetVertexNormalCache()->normals.empty());
  ASSERT_NE(definition, nullptr);
  EXPECT_TRUE(definition->GetVertexNormalCache()->normals.empty());
  // The folder and the last extension are dropped and nothing more: "b.c.plm" gives "b.c".
  EXPECT_EQ(loaded->GetTitle(), u"b.c");
  EXPECT_EQ(PDModelRelease(&model), PD_ERROR_NONE);

  // Read from memory: no path, no title.
  ASSERT_EQ(CreateModelWithLoader(&model, [](CPlandrixModel&) { return true; }), PD_ERROR_NONE);
  EXPECT_TRUE(ModelOf(model)->GetPath().empty());
  EXPECT_TRUE(ModelOf(model)->GetTitle().empty());
}

TEST_F(ModelCreationTest, TheVersionIndexMapsByTheTableAndEverythingElseTo19000) {
  // The steps are not even: index 5 gives 8000 and index 6 gives 13000, so the version can't be
  // calculated from the index by one formula.
  const int32_t expected[] = {3000, 4000, 5000, 6000, 7000, 8000, 13000, 14000, 15000, 16000, 17000, 18000, 19000};
  for (uint32_t index = 0; index < std::size(expected); ++index) {
    EXPECT_EQ(plandrix::pdapi::ToFileFormatVersion(index), expected[index]) << index;
  }
  // 13 is the first index past the table. The two largest would be negative as signed numbers and
  // would slip under a signed upper bound.
  for (uint32_t index : {13u, 100u, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(plandrix::pdapi::ToFileFormatVersion(index), 19000) << index;
  }
}

// The save's frame with a writer the test chooses: the target version reaches it, and 19000 is
// back however it ends.
TEST_F(ModelCreationTest, ASaveRestoresTheTargetVersionOnEveryWayOut) {
  ASSERT_EQ(PDModelCreate(&model), PD_ERROR_NONE);
  CPlandrixModel& m = *ModelOf(model);
  enum Outcome { kWritten, kFailed, kThrown };
  for (Outcome outcome : {kWritten, kFailed, kThrown}) {
    // The first index, one from the middle and the last: targets 3000, 14000 and 19000. Only the
    // first two can show a target that was not put back, as 19000 is also the value expected
    // afterwards.
    for (uint32_t index : {0u, 7u, 12u}) {
      SCOPED_TRACE(std::to_string(outcome) + " at index " + std::to_string(index));
      // Set again in each round, because a round that is written replaces path and title.
      m.SetPath(u"/before/a.plm");
      m.SetTitle(u"a");
      const kestor::utils::GUID guid = m.GetGuid();
      // Major 15 differs from the 3, 14 and 19 that the writer sets, so the checks can tell a
      // restored record from a written one.
      m.SetVersion(kestor::mfc::CVersionInfo(15, 0, 1));
      int32_t seenTarget = 0;
      PDResult result = PD_ERROR_NONE;
      try {
        result = plandrix::pdapi::SaveModelWithVersion(
            m, "/after/x.y.plm", index, [&](CPlandrixModel& saved, const kestor_ustring& path) {
              // Read inside the writer, the only moment at which the target is expected to differ
              // from 19000.
              seenTarget = kestor::mfc::GetFileFormatVersion();
              // As the writer does before it can fail.
              saved.SetVersion(kestor::mfc::CVersionInfo::ForFileFormatVersion(seenTarget));
              EXPECT_EQ(path, u"/after/x.y.plm");
              if (outcome == kThrown) throw std::runtime_error("the writer failed");
              return outcome == kWritten;
            });
      } catch (const std::runtime_error&) {
        // An exception that leaves the save becomes a code here, so that the checks below run for
        // all three outcomes.
        result = PD_ERROR_UNKNOWN_EXCEPTION;
      }
      EXPECT_EQ(seenTarget, plandrix::pdapi::ToFileFormatVersion(index));
      EXPECT_EQ(kestor::mfc::GetFileFormatVersion(), 19000);
      // Compared before the outcomes part: the GUID changes for a failed save too, while path,
      // title and version then stay.
      EXPECT_FALSE(kestor::utils::GuidEquals(m.GetGuid(), guid)) << "every save renews the GUID";
      EXPECT_FALSE(kestor::utils::IsNullGuid(m.GetGuid()));
      if (outcome == kWritten) {
        EXPECT_EQ(result, PD_ERROR_NONE);
        EXPECT_EQ(m.GetPath(), u"/after/x.y.plm");
        EXPECT_EQ(m.GetTitle(), u"x.y");
        // The target divided by 1000 is the major number: 14000 gives 14.
        EXPECT_EQ(m.GetVersion().GetMajor(), seenTarget / 1000) << "the record written";
      } else {
        // The writer has already overwritten the record when it fails, so the save must have put
        // the earlier one back.
        EXPECT_EQ(m.GetVersion().GetMajor(), 15) << "the record of the file it came from";
        EXPECT_EQ(result, outcome == kFailed ? PD_ERROR_SERIALIZATION : PD_ERROR_UNKNOWN_EXCEPTION);
        EXPECT_EQ(m.GetPath(), u"/before/a.plm");
        EXPECT_EQ(m.GetTitle(), u"a");
      }
    }
  }
}

// The exported functions, failures included, with recording on and off before the call.
TEST_F(ModelCreationTest, EveryCallLeavesTheSwitchesAsItFoundThem) {
  const uint8_t junk[] = {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'e', 'l'};
  // Lives through the whole table and serves the rows that save or ask for the version; the rows
  // that create and release work on the fixture's reference.
  PDModelRef held{nullptr};
  ASSERT_EQ(PDModelCreate(&held), PD_ERROR_NONE);
  int32_t a = 0, b = 0, c = 0;
  // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
  // characters.
  char folder[] = "/tmp/pd-model-creation-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string saved = std::string(folder) + "/m.plm";
  struct Call {
    const char* what;
    std::function<PDResult()> call;
    PDResult code;
  };
  // The rows build on each other and must keep their order. Those that load a file need the save
  // just before them, "release twice" needs the reference already null, and the last row releases,
  // so that the second round can begin with "create" again.
  const Call calls[] = {
      {"create", [&] { return PDModelCreate(&model); }, PD_ERROR_NONE},
      {"release", [&] { return PDModelRelease(&model); }, PD_ERROR_NONE},
      {"create over a held reference", [&] { return PDModelCreate(&held); }, PD_ERROR_OVERWRITE_VALID},
      {"load, no path", [&] { return PDModelCreateFromFile(&model, nullptr); }, PD_ERROR_NULL_POINTER_INPUT},
      {"load, empty path", [&] { return PDModelCreateFromFile(&model, ""); }, PD_ERROR_SERIALIZATION},
      {"load, missing file", [&] { return PDModelCreateFromFile(&model, "/nonexistent/folder/m.plm"); },
       PD_ERROR_SERIALIZATION},
      {"load, no output", [&] { return PDModelCreateFromFile(nullptr, "/nonexistent/m.plm"); },
       PD_ERROR_NULL_POINTER_OUTPUT},
      {"buffer, junk", [&] { return PDModelCreateFromBuffer(&model, junk, sizeof junk); }, PD_ERROR_SERIALIZATION},
      {"buffer, empty", [&] { return PDModelCreateFromBuffer(&model, junk, 0); }, PD_ERROR_SERIALIZATION},
      {"version", [&] { return PDModelGetVersion(held, &a, &b, &c); }, PD_ERROR_NONE},
      {"save, bad index", [&] { return PDModelSaveToFileWithVersion(held, saved.c_str(), PDModelVersion(13)); },
       PD_ERROR_MODEL_VERSION},
      {"save, a file where a folder must go", [&] { return PDModelSaveToFile(held, "/proc/self/stat/m.plm"); },
       PD_ERROR_SERIALIZATION},
      {"release twice", [&] { return PDModelRelease(&model); }, PD_ERROR_INVALID_INPUT},
      {"save at 3000", [&] { return PDModelSaveToFileWithVersion(held, saved.c_str(), PDModelVersion_PD3); },
       PD_ERROR_NONE},
      {"load the 3000 file", [&] { return PDModelCreateFromFile(&model, saved.c_str()); }, PD_ERROR_NONE},
      {"release the loaded model", [&] { return PDModelRelease(&model); }, PD_ERROR_NONE},
      {"save at 19000", [&] { return PDModelSaveToFile(held, saved.c_str()); }, PD_ERROR_NONE},
      {"load the 19000 file", [&] { return PDModelCreateFromFile(&model, saved.c_str()); }, PD_ERROR_NONE},
      {"release it", [&] { return PDModelRelease(&model); }, PD_ERROR_NONE},
  };
  for (bool undoOn : {true, false}) {
    if (undoOn) {
      EnableUndoRecording();
    } else {
      DisableUndoRecording();
    }
    for (const Call& c : calls) {
      // A snapshot for each call and not one for the table, so that a changed switch is reported
      // at the row that changed it.
      const Switches before;
      EXPECT_EQ(c.call(), c.code) << c.what;
      EXPECT_EQ(Switches(), before) << c.what << (undoOn ? ", undo on: " : ", undo off: ") << Describe(Switches());
    }
  }
  EXPECT_EQ(PDModelRelease(&held), PD_ERROR_NONE);
  // The file goes first, as rmdir removes only an empty folder.
  std::remove(saved.c_str());
  ::rmdir(folder);
}

}  // namespace model_creation_test
