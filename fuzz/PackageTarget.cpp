/*
 * Writes the input as a zip file in a nested folder, runs it through the unzipper, the inflater
 * and a document load, then lists the folders to see where files landed. What the readers return
 * is ignored, since a refused package is a normal outcome. The sandbox must exist before the first
 * reader runs, because making it redirects TMPDIR; its case folder is made and removed for each
 * input.
 */
#include "FileSystem.h"
#include "FuzzDocuments.h"
#include "FuzzTargets.h"
#include "UndoRecording.h"
#include "ZipPackage.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace kestor::fuzz {

namespace {

namespace fs = std::filesystem;
using utils::kestor_ustring;

// One folder per process below the temporary folder; the library's own temporary folders
// (the persister's package folder) are made inside it too.
const fs::path& Sandbox() {
  static const fs::path root = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pd_fuzz_XXXXXX";
    // mkdtemp replaces the X characters in place, so from here on the pattern holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) Fail("no temporary folder");
    ::setenv("TMPDIR", pattern.c_str(), 1);
    return fs::path(pattern);
  }();
  return root;
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  // With an error code, a folder that cannot be opened gives an empty set instead of an exception.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.insert(entry.path().filename().string());
  return names;
}

kestor_ustring U(const fs::path& path) { return kestor_ustring::FromUtf8String(path.string()); }

}  // namespace

void ReadPackage(const uint8_t* data, std::size_t size) {
  const fs::path& root = Sandbox();
  // The package lies three folders down, so that an entry climbing out of the output folder
  // is seen in one of them.
  const fs::path inner = root / "case" / "a" / "b";
  std::error_code error;
  fs::create_directories(inner, error);
  const fs::path zipPath = inner / "in.zip";
  const fs::path output = inner / "out";
  std::ofstream(zipPath, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const UndoRecordingSuspendScope suspend;

  {
    zip::Unzipper unzipper(U(zipPath), U(output));
    unzipper.ExtractAll();
  }
  {
    zip::Unzipper unzipper(U(zipPath));
    for (const char16_t* name : {u"documentProperties.xml", u"references.xml", u"document.xml", u"doc_thumbnail.png"}) {
      std::vector<unsigned char> bytes;
      unzipper.ReadEntry(name, bytes);
      std::ostringstream stream;
      unzipper.ExtractEntryToStream(name, stream);
    }
  }
  std::vector<unsigned char> inflated;
  // The inflater gets the whole input, not an entry of it, so gzip bytes reach it without a zip
  // around them.
  zip::GzipInflate(data, size, &inflated, std::size_t{1} << 20);
  {
    // The block ends the persister before the folders are listed: a package folder it still kept
    // under the root would count as a stray name.
    FuzzPersister persister;
    persister.LoadFromFile(U(zipPath), false);
  }

  // Counted from the output folder, an entry named ../../x would land in a, and ../../../x in
  // case. Each of these folders must hold exactly the one below it.
  if (Names(root) != std::set<std::string>{"case"} || Names(root / "case") != std::set<std::string>{"a"} ||
      Names(root / "case" / "a") != std::set<std::string>{"b"}) {
    Fail("a package wrote outside its folder");
  }
  const std::set<std::string> innerNames = Names(inner);
  for (const std::string& name : innerNames) {
    if (name != "in.zip" && name != "out") Fail("a package entry escaped its output folder");
  }
  fs::remove_all(root / "case", error);
}

}  // namespace kestor::fuzz
