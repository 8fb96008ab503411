// The model functions' checks through the opened library: their order (which departs from the
// shapes for the loaders and the save), and that a refused call changes nothing.
#include "ModelFileSupport.h"

#include <sys/stat.h>

#include <functional>

namespace model_argument_test {

using model_file_support::Bytes;
using model_file_support::ModelFunctions;
using model_file_support::TempFolder;
using value_tables::LibrarySuite;

// Each test starts with one valid model and an empty folder of its own. The model serves as the
// valid argument in the version and save calls, so a refused call must leave it usable for the
// next row.
class ModelArgumentTest : public LibrarySuite {
 protected:
  // ASSERT in SetUp keeps the test body from running without a model; a null reference would turn
  // the expected codes into those for an invalid model.
  void SetUp() override { ASSERT_EQ(api.create(&created), PD_ERROR_NONE); }
  void TearDown() override {
    // A test may release the model itself, which sets the reference to null. The check keeps the
    // tear-down from releasing a second time.
    if (created.ptr != nullptr) api.release(&created);
  }

  ModelFunctions api;
  PDModelRef created{nullptr};
  TempFolder folder;
};

TEST_F(ModelArgumentTest, EachFunctionChecksInItsOrderAndHandsOutNothingOnFailure) {
  const uint8_t bytes[] = {1, 2, 3};
  // This path is never created. It is a well-formed path for the rows that must fail at a later
  // check, and a save that wrongly went ahead would leave a file there. The string has to outlive
  // the lambdas, which take its c_str when called.
  const std::string missing = folder / "missing.plm";
  int32_t major = 0, minor = 0, build = 0;
  // As a C caller passes an index: any 32-bit value, not only the enumerators.
  const auto saveAnyIndex = reinterpret_cast<PDResult (*)(PDModelRef, const char*, uint32_t)>(api.saveWithVersion);
  // A row gives one call and the single code it must return. Many rows carry two or more faults at
  // once, and the code then tells which check came first.
  struct Case {
    const char* what;
    std::function<PDResult(PDModelRef*)> call;  // given the output slot, invalid or held
    bool held;                                  // the slot holds a model before the call
    PDResult code;
  };
  // Read the rows in pairs. A null path with a held output gives PD_ERROR_NULL_POINTER_INPUT,
  // while a usable path with the same held output gives PD_ERROR_OVERWRITE_VALID: the path is
  // looked at before the output. A new check belongs here with one row that combines it with its
  // neighbour.
  const Case cases[] = {
      // the path before the output, whatever the output is
      {"file: path null, output null", [&](PDModelRef*) { return api.fromFile(nullptr, nullptr); }, false, PD_ERROR_NULL_POINTER_INPUT},
      {"file: path null, output held", [&](PDModelRef* m) { return api.fromFile(m, nullptr); }, true, PD_ERROR_NULL_POINTER_INPUT},
      {"file: path empty, output null", [&](PDModelRef*) { return api.fromFile(nullptr, ""); }, false, PD_ERROR_SERIALIZATION},
      {"file: path empty, output held", [&](PDModelRef* m) { return api.fromFile(m, ""); }, true, PD_ERROR_SERIALIZATION},
      {"file: ill-formed UTF-8 is the empty path", [&](PDModelRef* m) { return api.fromFile(m, "\xC0\xAF"); }, false,
       PD_ERROR_SERIALIZATION},
      {"file: output null", [&](PDModelRef*) { return api.fromFile(nullptr, missing.c_str()); }, false, PD_ERROR_NULL_POINTER_OUTPUT},
      {"file: output held", [&](PDModelRef* m) { return api.fromFile(m, missing.c_str()); }, true, PD_ERROR_OVERWRITE_VALID},
      {"file: missing", [&](PDModelRef* m) { return api.fromFile(m, missing.c_str()); }, false, PD_ERROR_SERIALIZATION},
      {"file: a folder", [&](PDModelRef* m) { return api.fromFile(m, folder.Path().c_str()); }, false, PD_ERROR_SERIALIZATION},
      // the buffer before the output
      {"buffer: null, output null", [&](PDModelRef*) { return api.fromBuffer(nullptr, nullptr, 3); }, false, PD_ERROR_NULL_POINTER_INPUT},
      {"buffer: length 0, output null", [&](PDModelRef*) { return api.fromBuffer(nullptr, bytes, 0); }, false, PD_ERROR_SERIALIZATION},
      {"buffer: length 0", [&](PDModelRef* m) { return api.fromBuffer(m, bytes, 0); }, false, PD_ERROR_SERIALIZATION},
      // never read: the length is refused before anything looks at the bytes
      {"buffer: 4 GiB", [&](PDModelRef* m) { return api.fromBuffer(m, bytes, size_t{1} << 32); }, false, PD_ERROR_SERIALIZATION},
      {"buffer: far beyond 4 GiB", [&](PDModelRef* m) { return api.fromBuffer(m, bytes, ~size_t{0}); }, false,
       PD_ERROR_SERIALIZATION},
      {"buffer: output null", [&](PDModelRef*) { return api.fromBuffer(nullptr, bytes, 3); }, false, PD_ERROR_NULL_POINTER_OUTPUT},
      {"buffer: output held", [&](PDModelRef* m) { return api.fromBuffer(m, bytes, 3); }, true, PD_ERROR_OVERWRITE_VALID},
      // the creation of an empty model: the output's shape
      {"create: output null", [&](PDModelRef*) { return api.create(nullptr); }, false, PD_ERROR_NULL_POINTER_OUTPUT},
      {"create: output held", [&](PDModelRef* m) { return api.create(m); }, true, PD_ERROR_OVERWRITE_VALID},
      // the version record: model, then the three outputs in order
      {"version: all wrong", [&](PDModelRef*) { return api.version(PDModelRef{nullptr}, nullptr, nullptr, nullptr); }, false,
       PD_ERROR_INVALID_INPUT},
      {"version: major null", [&](PDModelRef*) { return api.version(created, nullptr, &minor, nullptr); }, false,
       PD_ERROR_NULL_POINTER_OUTPUT},
      {"version: minor null", [&](PDModelRef*) { return api.version(created, &major, nullptr, &build); }, false,
       PD_ERROR_NULL_POINTER_OUTPUT},
      {"version: build null", [&](PDModelRef*) { return api.version(created, &major, &minor, nullptr); }, false,
       PD_ERROR_NULL_POINTER_OUTPUT},
      // the save: model, path, index
      {"save: all wrong", [&](PDModelRef*) { return api.saveWithVersion(PDModelRef{nullptr}, nullptr, PDModelVersion(13)); }, false,
       PD_ERROR_INVALID_INPUT},
      {"save: path null, index 13", [&](PDModelRef*) { return api.saveWithVersion(created, nullptr, PDModelVersion(13)); }, false,
       PD_ERROR_NULL_POINTER_INPUT},
      {"save: index 13", [&](PDModelRef*) { return api.saveWithVersion(created, missing.c_str(), PDModelVersion(13)); }, false,
       PD_ERROR_MODEL_VERSION},
      {"save: index far out", [&](PDModelRef*) { return saveAnyIndex(created, missing.c_str(), 0xFFFFFFFFu); }, false,
       PD_ERROR_MODEL_VERSION},
      {"save: index 100", [&](PDModelRef*) { return saveAnyIndex(created, missing.c_str(), 100); }, false,
       PD_ERROR_MODEL_VERSION},
      {"save, current version: model invalid", [&](PDModelRef*) { return api.save(PDModelRef{nullptr}, nullptr); }, false,
       PD_ERROR_INVALID_INPUT},
      {"save, current version: path null", [&](PDModelRef*) { return api.save(created, nullptr); }, false,
       PD_ERROR_NULL_POINTER_INPUT},
      // the release: the address, then the reference
      {"release: address null", [&](PDModelRef*) { return api.release(nullptr); }, false, PD_ERROR_NULL_POINTER_INPUT},
      {"release: invalid", [&](PDModelRef* m) { return api.release(m); }, false, PD_ERROR_INVALID_INPUT},
  };
  for (const Case& c : cases) {
    // One of the two is used per row: slot stays null for calls that expect an invalid output,
    // other receives a model of its own when the row asks for a held one.
    PDModelRef slot{nullptr};
    PDModelRef other{nullptr};
    if (c.held) {
      ASSERT_EQ(api.create(&other), PD_ERROR_NONE);
    }
    // A reference, not a copy, so that a call which wrongly wrote to its output would change the
    // variable compared below.
    PDModelRef& target = c.held ? other : slot;
    const void* before = target.ptr;
    // EXPECT lets the remaining rows run after a mismatch, and the text names the row.
    EXPECT_EQ(c.call(&target), c.code) << c.what;
    EXPECT_EQ(target.ptr, before) << c.what << ": the output is as it was";
    if (other.ptr != nullptr) {
      // That the held model can still be released shows more than the unchanged pointer does: the
      // refused call did not release it behind the caller's back.
      EXPECT_EQ(api.release(&other), PD_ERROR_NONE);
    }
  }
  // The folder must be empty, not merely free of missing.plm, so a file left under any other name
  // is noticed too.
  EXPECT_TRUE(TempFolder::Names(folder.Path()).empty()) << "no refused save wrote anything";
}

TEST_F(ModelArgumentTest, ANewModelCarriesTheCurrentVersionAndReleaseMakesTheReferenceInvalid) {
  EXPECT_EQ(api.Version(created), "19.2.222");
  // The first release sets the reference to null, and this is what makes the second one an
  // ordinary refusal. It also tells TearDown to leave the model alone.
  EXPECT_EQ(api.release(&created), PD_ERROR_NONE);
  EXPECT_EQ(created.ptr, nullptr);
  EXPECT_EQ(api.release(&created), PD_ERROR_INVALID_INPUT) << "a second release is refused";
}

// Refused before anything changes, by the mode bits: also when the caller could write anyway.
TEST_F(ModelArgumentTest, AReadOnlyTargetIsRefusedAndLeftAsItWas) {
  const std::string target = folder / "kept.plm";
  // Three bytes that are no model file, so that any write to the target is plain to see when the
  // content is read back.
  const Bytes content = {'o', 'l', 'd'};
  ASSERT_TRUE(model_file_support::WriteBytes(target, content));
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  // Index 13 is refused as a version in the table above, whereas 0 and 12 get as far as the
  // target. The code is therefore PD_ERROR_SERIALIZATION and not PD_ERROR_MODEL_VERSION.
  for (uint32_t index : {0u, 12u}) {
    EXPECT_EQ(api.saveWithVersion(created, target.c_str(), PDModelVersion(index)), PD_ERROR_SERIALIZATION) << index;
  }
  EXPECT_EQ(api.save(created, target.c_str()), PD_ERROR_SERIALIZATION);
  EXPECT_EQ(model_file_support::ReadBytes(target), content);
  // The mask keeps the permission bits and leaves out the file type. A save that made the file
  // writable, or replaced it by a new one with other bits, would show here.
  EXPECT_EQ(model_file_support::ModeOf(target) & 0777, 0444u);
  EXPECT_EQ(TempFolder::Names(folder.Path()), std::set<std::string>{"kept.plm"}) << "no temporary file either";
  // A new model made after the refused saves must still report the current version. A save to
  // index 0 that switched a shared setting and left early would pass its older version on to this
  // model.
  PDModelRef fresh{nullptr};
  ASSERT_EQ(api.create(&fresh), PD_ERROR_NONE);
  EXPECT_EQ(api.Version(fresh), "19.2.222") << "the target version was never changed";
  api.release(&fresh);
}

}  // namespace model_argument_test
