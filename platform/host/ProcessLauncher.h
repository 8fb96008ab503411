#pragma once
// Starting other programs without waiting for them.

#include <string>
#include <vector>

namespace kestor::host {

// Starts arguments[0] (looked up in PATH when it holds no "/") with the arguments as its
// argument vector, never through a shell. True when the program was started; it is not waited
// for, and it is not a child of the caller, so that no zombie stays behind.
bool LaunchProgram(const std::vector<std::string>& arguments);

// For tests: receives what LaunchProgram would start, and answers for it, until it is cleared
// with null.
class IProgramLauncher {
 public:
  virtual bool Launch(const std::vector<std::string>& arguments) = 0;

 protected:
  ~IProgramLauncher() = default;
};
void OverrideProgramLauncher(IProgramLauncher* launcher);

}  // namespace kestor::host
