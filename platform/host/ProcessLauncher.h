#pragma once
// Starting other programs without waiting for them.

#include <string>
#include <vector>

namespace kestor::host {

// Starts arguments[0] (looked up in PATH when it holds no "/") with the arguments as its
// argument vector, never through a shell. True when the program was started; it is not waited
// for, and its exit is collected in the background so that no zombie stays behind.
bool LaunchProgram(const std::vector<std::string>& arguments);

}  // namespace kestor::host
