// The check order of each argument shape, and that a failed call leaves its outputs alone.
#include "LoadedLibrary.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace check_order_test {

// Checks which error wins when a call has one or more bad arguments, and that a refused call
// writes nothing. The library is opened once for the suite, and each test starts with its own
// valid string beside a null reference, so a case can combine good and bad arguments freely. The
// main test runs a table of calls and afterwards inspects the variables that all its cases shared.
// Two shorter tests cover a release that succeeds and the version query, which accepts null
// outputs.
class CheckOrderTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { loaded_library::SuiteHandle::Open(); }
  static void TearDownTestSuite() { loaded_library::SuiteHandle::Close(); }
  // Stops the test before any pointer that was not found could be called. The string is created
  // only after that check, as its creation goes through the same table of functions.
  void SetUp() override {
    ASSERT_TRUE(api.AllFound()) << dlerror();
    ASSERT_EQ(api.createFromUtf8(&valid, "text"), PD_ERROR_NONE);
  }
  void TearDown() override { api.release(&valid); }

  // The string's content as UTF-8.
  std::string Content(PDStringRef string) {
    char buffer[64] = {};
    size_t count = 0;
    api.getUtf8(string, sizeof buffer, buffer, &count);
    // Takes the length from the count, so zero bytes inside the text would be kept. If the call
    // fails without writing, count stays 0 and the result is empty.
    return std::string(buffer, count);
  }

  loaded_library::StringFunctions api;
  PDStringRef valid{nullptr};
  // Const, so no call in the table can fill it in and turn a later case valid.
  const PDStringRef invalid{nullptr};
};

// The call is stored and not made at once, which lets the loop run all cases in order and name the
// one that fails.
struct ShapeCase {
  const char* what;
  std::function<PDResult()> call;
  PDResult expected;
};

TEST_F(CheckOrderTest, TheFirstFailingCheckDecidesAndOutputsStayUntouched) {
  // The value 77, the letters x and the held reference below are markers: any write by a refused
  // call would change them.
  size_t length = 77;
  size_t count = 77;
  char buffer[4] = {'x', 'x', 'x', 'x'};
  int order = 77;
  // A copy of the valid reference for the creating functions, which must refuse to overwrite it.
  // The original stays available as a good argument.
  PDStringRef held = valid;
  // Separate from the invalid member because release needs the address of a reference that is not
  // const.
  PDStringRef empty{nullptr};
  PDModelRef model{nullptr};
  PDComponentInstanceRef instance{nullptr};
  auto activeModel = PD_FUNCTION(api.library, PDApplicationGetActiveModel);
  auto releaseInstance = PD_FUNCTION(api.library, PDComponentInstanceRelease);
  ASSERT_TRUE(activeModel && releaseInstance);
  // Where two arguments are wrong, the expected code names the check that comes first. For
  // example, utf8Length with a null string and a null output gives the input code, so the subject
  // is checked before the output.
  const ShapeCase cases[] = {
      // getter of a value: subject, then output
      {"getter, both wrong", [&] { return api.utf8Length(invalid, nullptr); }, PD_ERROR_INVALID_INPUT},
      {"getter, invalid subject", [&] { return api.utf8Length(invalid, &length); }, PD_ERROR_INVALID_INPUT},
      {"getter, null output", [&] { return api.utf16Length(valid, nullptr); }, PD_ERROR_NULL_POINTER_OUTPUT},
      // getter of an array: subject, then buffer and count
      {"array, all wrong", [&] { return api.getUtf8(invalid, 4, nullptr, nullptr); }, PD_ERROR_INVALID_INPUT},
      {"array, null buffer", [&] { return api.getUtf8(valid, 4, nullptr, &count); }, PD_ERROR_NULL_POINTER_OUTPUT},
      {"array, null count", [&] { return api.getUtf8(valid, 4, buffer, nullptr); }, PD_ERROR_NULL_POINTER_OUTPUT},
      {"array, invalid subject", [&] { return api.getUtf16(invalid, 0, nullptr, &count); }, PD_ERROR_INVALID_INPUT},
      // setter: subject, then input
      {"setter, both wrong", [&] { return api.setUtf8(invalid, nullptr); }, PD_ERROR_INVALID_INPUT},
      {"setter, null input", [&] { return api.setUtf8(valid, nullptr); }, PD_ERROR_NULL_POINTER_INPUT},
      {"setter, null units", [&] { return api.setUtf16(valid, nullptr); }, PD_ERROR_NULL_POINTER_INPUT},
      {"subject only", [&] { return api.trimLeft(invalid); }, PD_ERROR_INVALID_INPUT},
      // creating function: the text first here, then the address, then the reference held
      {"create, text and address null", [&] { return api.createFromUtf8(nullptr, nullptr); },
       PD_ERROR_NULL_POINTER_INPUT},
      {"create, null address", [&] { return api.create(nullptr); }, PD_ERROR_NULL_POINTER_OUTPUT},
      {"create, reference held", [&] { return api.create(&held); }, PD_ERROR_OVERWRITE_VALID},
      {"create, held and text null", [&] { return api.createFromUtf16(&held, nullptr); }, PD_ERROR_NULL_POINTER_INPUT},
      {"create from text, reference held", [&] { return api.createFromUtf8(&held, "x"); }, PD_ERROR_OVERWRITE_VALID},
      // release function: address, then reference
      {"release, null address", [&] { return api.release(nullptr); }, PD_ERROR_NULL_POINTER_INPUT},
      {"release, invalid reference", [&] { return api.release(&empty); }, PD_ERROR_INVALID_INPUT},
      {"instance release, null address", [&] { return releaseInstance(nullptr); }, PD_ERROR_NULL_POINTER_INPUT},
      {"instance release, invalid", [&] { return releaseInstance(&instance); }, PD_ERROR_INVALID_INPUT},
      // two subjects, then the output
      {"compare, first invalid", [&] { return api.compare(invalid, valid, &order); }, PD_ERROR_INVALID_INPUT},
      {"compare, second invalid", [&] { return api.compare(valid, invalid, nullptr); }, PD_ERROR_INVALID_INPUT},
      {"compare, null result", [&] { return api.compare(valid, valid, nullptr); }, PD_ERROR_NULL_POINTER_OUTPUT},
      // no host application: 9 before the address
      {"active model, no host", [&] { return activeModel(nullptr); }, PD_ERROR_NO_DATA},
      {"active model, no host, address", [&] { return activeModel(&model); }, PD_ERROR_NO_DATA},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports every wrong case.
  for (const ShapeCase& shape : cases) EXPECT_EQ(shape.call(), shape.expected) << shape.what;
  EXPECT_EQ(length, 77u);
  EXPECT_EQ(count, 77u);
  EXPECT_EQ(std::string(buffer, 4), "xxxx");
  EXPECT_EQ(order, 77);
  // Had a creating function stored a new string here, the pointers would differ.
  EXPECT_EQ(held.ptr, valid.ptr);
  EXPECT_EQ(model.ptr, nullptr);
  EXPECT_EQ(Content(valid), "text") << "the failed setters left the content";
}

TEST_F(CheckOrderTest, ASuccessfulReleaseInvalidatesTheCallersReference) {
  PDStringRef string{nullptr};
  ASSERT_EQ(api.create(&string), PD_ERROR_NONE);
  ASSERT_NE(string.ptr, nullptr);
  EXPECT_EQ(api.release(&string), PD_ERROR_NONE);
  EXPECT_EQ(string.ptr, nullptr);
  // The reference is null after the first release, so the second is refused without reaching the
  // freed string.
  EXPECT_EQ(api.release(&string), PD_ERROR_INVALID_INPUT);
}

TEST_F(CheckOrderTest, TheVersionIsWrittenOnlyWherePointed) {
  auto version = PD_FUNCTION(api.library, PDGetAPIVersion);
  ASSERT_NE(version, nullptr);
  size_t major = 0, minor = 0;
  // Each output is optional. Both variables start at 0, so the 7 and the 1 must have been written
  // by the call that was given their address.
  version(nullptr, &minor);
  EXPECT_EQ(minor, 1u);
  version(&major, nullptr);
  EXPECT_EQ(major, 7u);
  // Nothing to compare here: the call only has to return without writing through a null pointer.
  version(nullptr, nullptr);
}

}  // namespace check_order_test
