#pragma once
// The entry functions of the fuzz targets: each takes one input the way the library takes data
// from outside and reads it through the library's own readers. A fault ends the process (a
// sanitizer report or Fail), so that libFuzzer and the corpus replay test see the same thing.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kestor::mfc {
struct CRuntimeClass;
}  // namespace kestor::mfc

namespace kestor::fuzz {

// The archive, after three bytes of choices: the first gives what is read (0 the head of a model
// file, version record and class-version map, then objects; 1 objects of one class; 2 typed
// values; 3 strings; bit 6 set: a model file's head and its root component, which, when it
// reads whole, is checked (report, then repair), written in every writable version and read
// back from each; bit 7 the archive's smallest buffer), the second the registered
// class-version map of a writable file-format version (1 and 2), the third the class of the
// objects as an index into ArchiveExpectedClasses (1). Inputs up to kArchiveMaxInput bytes:
// a component with definitions takes several kilobytes.
void ReadArchive(const uint8_t* data, std::size_t size);
inline constexpr std::size_t kArchiveChoiceBytes = 3;
inline constexpr std::size_t kArchiveMaxInput = 64 * 1024;
// Null (whatever class the file names), then each registered persistent class.
const std::vector<const mfc::CRuntimeClass*>& ArchiveExpectedClasses();
// XML text: the nesting bound checked against the depth TinyXML reaches, then every element
// walked through the reader, typed XML values, attribute dictionaries and registered objects.
void ReadXml(const uint8_t* data, std::size_t size);
// A zip package: its entries extracted, read and inflated, and the package loaded as a
// packaged document, all inside a temporary folder that nothing may leave.
void ReadPackage(const uint8_t* data, std::size_t size);
// The text parsers: UTF conversions, the positional formatter with a fuzzed format, length,
// number and date parsers, paths. The first byte chooses.
void ParseTexts(const uint8_t* data, std::size_t size);
// The converter's own XML document, after one byte that chooses the element to edit: parsed,
// every element, attribute and node walked, elements added and attributes set, the records
// checked against the text after each step.
void ParseConverterXml(const uint8_t* data, std::size_t size);

// A model file from memory, loaded into a new model; a model that loads is saved in every
// writable version and each file must load again.
void LoadModel(const uint8_t* data, std::size_t size);
inline constexpr std::size_t kModelMaxInput = 64 * 1024;

// A model file loaded from memory through the C interface; a model that loads is saved in each of
// the thirteen versions and each file loaded again, and nothing may stay behind in the folder.
// A load may only answer 0, 7, 12 or 13.
void LoadModelThroughInterface(const uint8_t* data, std::size_t size);
inline constexpr std::size_t kModelInterfaceMaxInput = 64 * 1024;

// An image file written to a temporary file and loaded into an image rep through the C
// interface; a file that decodes is read back through every pixel reader and converted to 32
// bits. A load may only answer 0 or 7.
void LoadImageRepThroughInterface(const uint8_t* data, std::size_t size);
inline constexpr std::size_t kImageRepMaxInput = 64 * 1024;

// A style file (a zip package from outside) read through the C interface inside a temporary
// folder; a style that reads is written and read again. A read may only answer 0 or 7.
void ReadStyleFile(const uint8_t* data, std::size_t size);

struct Target {
  const char* name;  // the folder of its corpora
  void (*run)(const uint8_t* data, std::size_t size);
  std::size_t maxInput = 0;  // the longest input worth trying; 0: the fuzzer's own choice
};
std::span<const Target> Targets();

// Reports a broken promise of the library and aborts.
[[noreturn]] void Fail(const char* what);

}  // namespace kestor::fuzz
