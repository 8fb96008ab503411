// The names the public headers declare and the functions the library exports are the same set.
#include "LoadedLibrary.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <fstream>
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

// The defined functions of the library's dynamic symbol table whose names begin with "PD".
std::set<std::string> ExportedPDFunctions(const char* path) {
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
      if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(symbol.st_info) != STT_FUNC) continue;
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
  const std::set<std::string> exported = ExportedPDFunctions(PD_API_LIBRARY);
  ASSERT_FALSE(exported.empty());
  const std::set<std::string> declared(DeclaredNames().begin(), DeclaredNames().end());
  for (const std::string& name : exported) EXPECT_EQ(declared.count(name), 1u) << name << " is not declared";
  EXPECT_EQ(exported.size(), declared.size());
}

}  // namespace exported_names_test
