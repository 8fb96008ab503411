// The names the public headers declare, the functions the library exports and the interface's
// full list of names (ExportedNames.txt, one name a line in byte order) are the same set.
#include "LoadedLibrary.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace exported_names_test {

const std::vector<std::string>& DeclaredNames() {
  static const std::vector<std::string> names = {
#include <plandrix/PDExportNames.inc>
  };
  return names;
}

// The bytes at an offset of the file; empty when the file is shorter.
std::vector<char> ReadAt(std::ifstream& file, uint64_t offset, uint64_t size) {
  std::vector<char> bytes(size);
  file.seekg(static_cast<std::streamoff>(offset));
  if (!file.read(bytes.data(), static_cast<std::streamsize>(size))) bytes.clear();
  return bytes;
}

std::vector<std::string> ReadNames(const char* path) {
  std::vector<std::string> lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// The full list, as the file holds it.
const std::vector<std::string>& InterfaceNames() {
  static const std::vector<std::string> names = ReadNames(PD_API_NAMES_FILE);
  return names;
}

// The names of the first that the second lacks, in byte order.
std::vector<std::string> Lacking(const std::set<std::string>& names, const std::set<std::string>& in) {
  std::vector<std::string> lacking;
  std::set_difference(names.begin(), names.end(), in.begin(), in.end(), std::back_inserter(lacking));
  return lacking;
}

// Names one a line, for a failure message that can be read at a glance.
std::string Lines(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += "  " + name + "\n";
  return text;
}

// The defined symbols of the library's dynamic symbol table whose names begin with "PD", of any
// kind (a data object under such a name would be as much an export as a function).
std::set<std::string> ExportedPDNames(const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::set<std::string> names;
  const std::vector<char> head = ReadAt(file, 0, sizeof(Elf64_Ehdr));
  if (head.empty()) return names;
  Elf64_Ehdr header;
  std::memcpy(&header, head.data(), sizeof header);
  const std::vector<char> table = ReadAt(file, header.e_shoff, uint64_t{header.e_shnum} * header.e_shentsize);
  if (table.empty()) return names;
  auto section = [&](std::size_t index) {
    Elf64_Shdr s;
    std::memcpy(&s, table.data() + index * header.e_shentsize, sizeof s);
    return s;
  };
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr symbols = section(i);
    if (symbols.sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr strings = section(symbols.sh_link);
    const std::vector<char> entries = ReadAt(file, symbols.sh_offset, symbols.sh_size);
    std::vector<char> text = ReadAt(file, strings.sh_offset, strings.sh_size);
    text.push_back('\0');
    for (std::size_t offset = 0; offset + sizeof(Elf64_Sym) <= entries.size(); offset += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, entries.data() + offset, sizeof symbol);
      if (symbol.st_shndx == SHN_UNDEF) continue;
      if (symbol.st_name >= text.size()) continue;
      const std::string name(text.data() + symbol.st_name);
      if (name.rfind("PD", 0) == 0) names.insert(name);
    }
  }
  return names;
}

TEST(ExportedNamesTest, EveryDeclaredNameResolves) {
  loaded_library::LoadedLibrary library;
  ASSERT_NE(library.Handle(), nullptr) << dlerror();
  ASSERT_FALSE(DeclaredNames().empty());
  for (const std::string& name : DeclaredNames()) EXPECT_NE(library.Find(name.c_str()), nullptr) << name;
}

TEST(ExportedNamesTest, EveryExportedFunctionIsDeclared) {
  const std::set<std::string> exported = ExportedPDNames(PD_API_LIBRARY);
  ASSERT_FALSE(exported.empty());
  const std::set<std::string> declared(DeclaredNames().begin(), DeclaredNames().end());
  for (const std::string& name : exported) EXPECT_EQ(declared.count(name), 1u) << name << " is not declared";
  EXPECT_EQ(exported.size(), declared.size());
}

TEST(ExportedNamesTest, TheListHoldsEveryNameOnceInByteOrder) {
  const std::vector<std::string>& names = InterfaceNames();
  EXPECT_EQ(names.size(), 960u);
  EXPECT_TRUE(std::adjacent_find(names.begin(), names.end(), std::greater_equal<>()) == names.end());
  const std::regex name("PD[A-Za-z0-9]+");
  for (const std::string& line : names) EXPECT_TRUE(std::regex_match(line, name)) << '"' << line << '"';
}

TEST(ExportedNamesTest, TheHeadersDeclareTheList) {
  const std::set<std::string> listed(InterfaceNames().begin(), InterfaceNames().end());
  const std::set<std::string> declared(DeclaredNames().begin(), DeclaredNames().end());
  ASSERT_FALSE(listed.empty());
  const std::vector<std::string> missing = Lacking(listed, declared);
  const std::vector<std::string> extra = Lacking(declared, listed);
  EXPECT_TRUE(missing.empty()) << missing.size() << " names of the list no header declares:\n" << Lines(missing);
  EXPECT_TRUE(extra.empty()) << extra.size() << " declared names the list does not hold:\n" << Lines(extra);
}

TEST(ExportedNamesTest, EveryListedNameResolves) {
  loaded_library::LoadedLibrary library;
  ASSERT_NE(library.Handle(), nullptr) << dlerror();
  ASSERT_FALSE(InterfaceNames().empty());
  std::vector<std::string> unresolved;
  for (const std::string& name : InterfaceNames()) {
    if (library.Find(name.c_str()) == nullptr) unresolved.push_back(name);
  }
  EXPECT_TRUE(unresolved.empty()) << unresolved.size() << " names of the list the library does not export:\n"
                                  << Lines(unresolved);
}

TEST(ExportedNamesTest, NoPDNameBeyondTheList) {
  const std::set<std::string> exported = ExportedPDNames(PD_API_LIBRARY);
  ASSERT_FALSE(exported.empty());
  const std::vector<std::string> extra =
      Lacking(exported, std::set<std::string>(InterfaceNames().begin(), InterfaceNames().end()));
  EXPECT_TRUE(extra.empty()) << extra.size() << " exported names the list does not hold:\n" << Lines(extra);
}

}  // namespace exported_names_test
