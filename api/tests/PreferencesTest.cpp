// Preferences through the opened library, each test with its own HOME and preferences file.
#include "HostEnvironment.h"
#include "ValueTables.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Checks reading and writing of bool, integer, double and string preferences, first within one
// process, then from a second one. Kinds wraps the four typed pairs of calls as uniform functions
// that give values as text, so one loop can test them together. For the second process the program
// starts itself with a variable set; the initializer of s_isChild finds it, reads the section
// through a library of its own, writes the result to a file and exits, and the parent compares
// that file. environ, declared here, hands the parent's settings to that child.
extern char** environ;

namespace preferences_test {

using host_environment::HostEnvironment;
using namespace value_tables;

constexpr const char* kChildVariable = "PD_PREFERENCES_CHILD";
constexpr PDResult kRefused = PD_ERROR_INVALID_INPUT;

// Asks for the length, copies into a buffer one byte longer to leave room for a terminator, then
// cuts the text to the count copied: for "dflt" 4, 5 and 4 bytes. The library is a parameter
// because the child opens its own.
std::string Utf8Of(const loaded_library::LoadedLibrary& library, PDStringRef string) {
  size_t length = 0;
  PD_FUNCTION(library, PDStringGetUTF8Length)(string, &length);
  std::string text(length + 1, '\0');
  size_t count = 0;
  PD_FUNCTION(library, PDStringGetUTF8)(string, text.size(), text.data(), &count);
  text.resize(count);
  return text;
}

// What a process reads of the section "Child": "bool int double-in-hex|text".
std::string ReadChildSection(const loaded_library::LoadedLibrary& library) {
  bool flag = false;
  int number = 0;
  double real = 0;
  PDStringRef text{nullptr};
  // The string must exist before the read, which refuses a null reference as output.
  PD_FUNCTION(library, PDStringCreate)(&text);
  PD_FUNCTION(library, PDPreferencesReadBool)("Child", "Bool", false, &flag);
  PD_FUNCTION(library, PDPreferencesReadInteger)("Child", "Int", 0, &number);
  PD_FUNCTION(library, PDPreferencesReadDouble)("Child", "Double", 0, &real);
  PD_FUNCTION(library, PDPreferencesReadString)("Child", "Text", "", &text);
  char head[64];
  // %a prints the double in hex without rounding, so equal text means an equal value; the string
  // goes last, where its own spaces and line breaks cannot confuse the fields.
  std::snprintf(head, sizeof head, "%d %d %a|", flag ? 1 : 0, number, real);
  std::string result = head + Utf8Of(library, text);
  PD_FUNCTION(library, PDStringRelease)(&text);
  return result;
}

// In a child started by a test: writes what it reads to the file the variable names and ends
// before any test runs.
const bool s_isChild = [] {
  const char* output = std::getenv(kChildVariable);
  if (output == nullptr) return false;
  std::string result;
  {
    loaded_library::LoadedLibrary library;
    if (library.Handle() != nullptr) result = ReadChildSection(library);
  }
  if (std::FILE* file = std::fopen(output, "wb")) {
    std::fwrite(result.data(), 1, result.size(), file);
    std::fclose(file);
  }
  // _exit skips static destructors and the flushing of stdio, which is why the file has to be
  // closed explicitly above.
  _exit(0);
}();

// Runs this test program again as a child that reads the preferences file in effect.
std::string ReadInChildProcess(const std::filesystem::path& output) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // Must be set before the spawn, since the child gets its environment from environ at that
  // moment.
  host_environment::ScopedVariable child(kChildVariable, output.c_str());
  char* argv[] = {const_cast<char*>(self.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) != 0) return "<not started>";
  int status = 0;
  // waitpid returns -1 when a signal interrupts it, so the wait is repeated.
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<child failed>";
  return HostEnvironment::Read(output);
}

class PreferencesTest : public LibrarySuite {
 protected:
  void SetUp() override {
    ASSERT_FALSE(environment.Root().empty());
    readBool = PD_VALUE_FUNCTION(PDPreferencesReadBool);
    readInteger = PD_VALUE_FUNCTION(PDPreferencesReadInteger);
    readDouble = PD_VALUE_FUNCTION(PDPreferencesReadDouble);
    readString = PD_VALUE_FUNCTION(PDPreferencesReadString);
    writeBool = PD_VALUE_FUNCTION(PDPreferencesWriteBool);
    writeInteger = PD_VALUE_FUNCTION(PDPreferencesWriteInteger);
    writeDouble = PD_VALUE_FUNCTION(PDPreferencesWriteDouble);
    writeString = PD_VALUE_FUNCTION(PDPreferencesWriteString);
    ASSERT_EQ(PD_VALUE_FUNCTION(PDStringCreate)(&text), kOk);
  }
  void TearDown() override { PD_VALUE_FUNCTION(PDStringRelease)(&text); }

  // One kind: a write of its sample value and a read with its default, both seen as text.
  struct Kind {
    const char* name;
    std::function<PDResult(const char* section, const char* key)> write;
    std::function<PDResult(const char* section, const char* key, std::string* value)> read;
    std::string defaultText;
    std::string sampleText;
  };
  // A null value pointer is passed on as a null output, which lets the argument tests reach that
  // check. The numeric locals start from a value other than the default and the sample, such as 5
  // against 77 and -123456, so an output left unwritten is noticed. The functions capture this and
  // must not outlive the fixture.
  std::vector<Kind> Kinds() {
    return {
        {"bool",
         [this](const char* s, const char* k) { return writeBool(s, k, true); },
         [this](const char* s, const char* k, std::string* v) {
           Flag flag = Pattern<Flag>();
           const PDResult code = readBool(s, k, false, v != nullptr ? AsBool(&flag) : nullptr);
           if (v != nullptr) *v = std::to_string(flag.byte);
           return code;
         },
         "0", "1"},
        {"integer",
         [this](const char* s, const char* k) { return writeInteger(s, k, -123456); },
         [this](const char* s, const char* k, std::string* v) {
           int number = 5;
           const PDResult code = readInteger(s, k, 77, v != nullptr ? &number : nullptr);
           if (v != nullptr) *v = std::to_string(number);
           return code;
         },
         "77", "-123456"},
        {"double",
         [this](const char* s, const char* k) { return writeDouble(s, k, 1.0 / 3.0); },
         [this](const char* s, const char* k, std::string* v) {
           double number = 5;
           const PDResult code = readDouble(s, k, 2.5, v != nullptr ? &number : nullptr);
           char printed[64];
           std::snprintf(printed, sizeof printed, "%a", number);
           if (v != nullptr) *v = printed;
           return code;
         },
         "0x1.4p+1", "0x1.5555555555555p-2"},
        {"string",
         [this](const char* s, const char* k) { return writeString(s, k, " two\nlines \"quoted\" "); },
         [this](const char* s, const char* k, std::string* v) {
           const PDResult code = readString(s, k, "dflt", v != nullptr ? &text : nullptr);
           if (v != nullptr) *v = Utf8Of(Library::Get(), text);
           return code;
         },
         "dflt", " two\nlines \"quoted\" "},
    };
  }

  HostEnvironment environment;
  PDStringRef text{nullptr};
  decltype(&PDPreferencesReadBool) readBool = nullptr;
  decltype(&PDPreferencesReadInteger) readInteger = nullptr;
  decltype(&PDPreferencesReadDouble) readDouble = nullptr;
  decltype(&PDPreferencesReadString) readString = nullptr;
  decltype(&PDPreferencesWriteBool) writeBool = nullptr;
  decltype(&PDPreferencesWriteInteger) writeInteger = nullptr;
  decltype(&PDPreferencesWriteDouble) writeDouble = nullptr;
  decltype(&PDPreferencesWriteString) writeString = nullptr;
};

TEST_F(PreferencesTest, EachKindReadsItsDefaultThenWhatWasWritten) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    std::string value;
    EXPECT_EQ(kind.read("Kinds", kind.name, &value), kOk);
    EXPECT_EQ(value, kind.defaultText) << "a key never written";
    ASSERT_EQ(kind.write("Kinds", kind.name), kOk);
    // The capitals show that section names match regardless of case.
    EXPECT_EQ(kind.read("KINDS", kind.name, &value), kOk);
    EXPECT_EQ(value, kind.sampleText);
  }
}

TEST_F(PreferencesTest, ArgumentChecksComeFirstAndTouchNothing) {
  ASSERT_EQ(writeInteger("S", "Existing", 1), kOk);
  const std::string before = HostEnvironment::Read(environment.Preferences());
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    EXPECT_EQ(kind.write(nullptr, "K"), kNullIn);
    EXPECT_EQ(kind.write("S", nullptr), kNullIn);
    std::string value;
    EXPECT_EQ(kind.read(nullptr, "K", &value), kNullIn);
    EXPECT_EQ(kind.read("S", nullptr, nullptr), kNullIn) << "the key before the output";
    EXPECT_EQ(kind.read("S", "Existing", nullptr), kNullOut);
  }
  EXPECT_EQ(writeString("S", "K", nullptr), kNullIn);
  EXPECT_EQ(HostEnvironment::Read(environment.Preferences()), before);

  EXPECT_EQ(readString("S", "K", nullptr, &text), kNullIn) << "a null default, all else valid";
  // With both pointers null the default's code wins, so the default is checked before the output.
  EXPECT_EQ(readString("S", "K", nullptr, nullptr), kNullIn);
  PDStringRef invalid{nullptr};
  EXPECT_EQ(readString("S", "K", "d", &invalid), PD_ERROR_INVALID_OUTPUT);
}

TEST_F(PreferencesTest, AWriteToAFileThatCannotBeWrittenGivesTwo) {
  // A path below a plain file cannot be created by any user, which a mere permission bit would not
  // ensure for root.
  HostEnvironment::Write(environment.Root() / "plain", "a file where the folder belongs");
  environment.Set("PLANDRIX_PREFERENCES_FILE", environment.Root() / "plain/preferences.ini");
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    EXPECT_EQ(kind.write("S", "K"), kRefused);
    std::string value;
    // An unreachable file is no error for a read: it gives the default, and the refused write has
    // left no value behind.
    EXPECT_EQ(kind.read("S", "K", &value), kOk);
    EXPECT_EQ(value, kind.defaultText);
  }
}

TEST_F(PreferencesTest, ANewProcessReadsWhatWasWritten) {
  ASSERT_EQ(writeBool("Child", "Bool", true), kOk);
  ASSERT_EQ(writeInteger("Child", "Int", -42), kOk);
  ASSERT_EQ(writeDouble("Child", "Double", 0.1), kOk);
  // A backslash followed by the letter b, outer spaces, quotes and a line break would come back
  // altered if the stored form did not protect them.
  ASSERT_EQ(writeString("Child", "Text", "  \"a\"\n\\b\tcaf\xC3\xA9  "), kOk);
  // This process still has the library open, so the writes must have reached the file without
  // waiting for a close.
  EXPECT_EQ(ReadInChildProcess(environment.Root() / "child.out"), "1 -42 0x1.999999999999ap-4|  \"a\"\n\\b\tcaf\xC3\xA9  ");
}

TEST_F(PreferencesTest, IllFormedTextIsTheEmptyText) {
  // 0xC3 opens a two-byte UTF-8 sequence that "(" cannot continue; the whole text becomes empty,
  // not just the bad byte, and the default is not used.
  ASSERT_EQ(writeString("S", "Bad", "\xC3("), kOk);
  ASSERT_EQ(readString("S", "Bad", "dflt", &text), kOk);
  EXPECT_EQ(Utf8Of(Library::Get(), text), "");
  ASSERT_EQ(readString("S", "\xFF", "\xFF", &text), kOk) << "the empty key, the empty default";
  EXPECT_EQ(Utf8Of(Library::Get(), text), "");
}

}  // namespace preferences_test
