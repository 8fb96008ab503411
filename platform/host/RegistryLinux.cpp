#include "Registry.h"

#include "CharTables.h"
#include "KnownFolders.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace kestor::host {

namespace {

// A store larger than this is not a hand-kept settings file; it reads as missing.
constexpr long kMaxStoreBytes = 4 << 20;

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string_view Unquote(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (utils::AsciiToLower(static_cast<unsigned char>(a[i])) != utils::AsciiToLower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool ReadStore(std::string& content) {
  const std::string path = GetRegistryFilePath();
  if (path.empty()) return false;
  std::FILE* file = std::fopen(path.c_str(), "rbe");  // "e": not inherited by started programs
  if (file == nullptr) return false;
  bool ok = false;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    if (size >= 0 && size <= kMaxStoreBytes && std::fseek(file, 0, SEEK_SET) == 0) {
      content.resize(static_cast<std::size_t>(size));
      ok = std::fread(content.data(), 1, content.size(), file) == content.size();
    }
  }
  std::fclose(file);
  return ok;
}

std::string SectionName(RegistryRoot root, std::u16string_view key) {
  std::string name = root == RegistryRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
  if (!key.empty()) {
    name += '\\';
    name += utils::kestor_ustring(key).ToUtf8();
  }
  return name;
}

// The raw text of a value, as written after its "=".
std::optional<std::string> FindValue(RegistryRoot root, std::u16string_view key, std::u16string_view valueName) {
  std::string content;
  if (!ReadStore(content)) return std::nullopt;
  const std::string section = SectionName(root, key);
  const std::string name = valueName.empty() ? std::string("@") : utils::kestor_ustring(valueName).ToUtf8();

  std::string_view rest(content);
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  bool inSection = false;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      // A damaged header ends the previous key, so that its values are not taken for it.
      inSection = line.back() == ']' && EqualsNoCase(Trim(line.substr(1, line.size() - 2)), section);
      continue;
    }
    if (!inSection) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (EqualsNoCase(Unquote(Trim(line.substr(0, equals))), name)) return std::string(Trim(line.substr(equals + 1)));
  }
  return std::nullopt;
}

constexpr std::string_view kNumberPrefix = "dword:";

bool IsNumberText(std::string_view raw) {
  return raw.size() >= kNumberPrefix.size() && EqualsNoCase(raw.substr(0, kNumberPrefix.size()), kNumberPrefix);
}

}  // namespace

std::string GetRegistryFilePath() {
  if (const char* file = std::getenv(kRegistryFileVariable); file != nullptr && *file != '\0') return file;
  const std::string folder = GetSpecialFolderPath(SpecialFolder::RoamingAppData);
  return folder.empty() ? folder : folder + "/plandrix/registry.ini";
}

std::optional<utils::kestor_ustring> QueryRegistryText(RegistryRoot root, std::u16string_view key,
                                                       std::u16string_view valueName) {
  const std::optional<std::string> raw = FindValue(root, key, valueName);
  if (!raw || IsNumberText(*raw)) return std::nullopt;
  return utils::kestor_ustring::FromUtf8String(std::string(Unquote(*raw)));
}

std::optional<uint32_t> QueryRegistryNumber(RegistryRoot root, std::u16string_view key,
                                            std::u16string_view valueName) {
  const std::optional<std::string> raw = FindValue(root, key, valueName);
  if (!raw || !IsNumberText(*raw)) return std::nullopt;
  const std::string_view digits = std::string_view(*raw).substr(kNumberPrefix.size());
  uint32_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, 16);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() || digits.size() > 8)
    return std::nullopt;
  return number;
}

}  // namespace kestor::host
