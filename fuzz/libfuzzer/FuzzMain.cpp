// One libFuzzer program per entry function; PD_FUZZ_ENTRY names it.
#include "FuzzTargets.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz_main_detail {

// The longest input the target asks for; 0 when it leaves that to the fuzzer.
std::size_t TargetMaxInput() {
  for (const kestor::fuzz::Target& target : kestor::fuzz::Targets()) {
    if (target.run == &PD_FUZZ_ENTRY) return target.maxInput;
  }
  return 0;
}

}  // namespace fuzz_main_detail

// A target that reads whole documents needs inputs longer than a general -max_len cap: its own
// limit goes after the given flags, where the fuzzer takes the last value of a flag.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const std::size_t wanted = fuzz_main_detail::TargetMaxInput();
  if (wanted == 0) return 0;
  std::size_t given = 0;
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) given = std::strtoull((*argv)[i] + 9, nullptr, 10);
  }
  if (given == 0 || given >= wanted) return 0;
  // Kept for the life of the process, as the fuzzer keeps argv.
  static std::string flag = "-max_len=" + std::to_string(wanted);
  static std::vector<char*> arguments;
  arguments.assign(*argv, *argv + *argc);
  arguments.push_back(flag.data());
  arguments.push_back(nullptr);
  *argc = static_cast<int>(arguments.size() - 1);
  *argv = arguments.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  PD_FUZZ_ENTRY(data, size);
  return 0;
}
