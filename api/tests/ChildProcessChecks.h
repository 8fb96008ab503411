#pragma once
// Checks that need a new process (a first look-up of a process-wide setting, a locale from the
// environment): the test runs again as a new program, and the checks' failures come back as
// its messages.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace child_process_checks {

// The results of the checks are caught and their messages written to the standard error
// stream, which the parent shows when the exit code is not 0.
template <class Checks>
[[noreturn]] void ExitAfterChecks(Checks&& checks) {
  testing::TestPartResultArray results;
  {
    const testing::ScopedFakeTestPartResultReporter catcher(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    checks();
  }
  int failures = 0;
  for (int i = 0; i < results.size(); ++i) {
    const testing::TestPartResult& result = results.GetTestPartResult(i);
    if (!result.failed()) continue;
    ++failures;
    std::cerr << (result.file_name() != nullptr ? result.file_name() : "?") << ':' << result.line_number() << ": "
              << result.message() << '\n';
  }
  std::exit(failures == 0 ? 0 : 1);
}

}  // namespace child_process_checks

// The "threadsafe" death-test style runs the test again in a new program.
#define PD_CHECK_IN_NEW_PROCESS(checks)                                                             \
  do {                                                                                              \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                                 \
    EXPECT_EXIT(child_process_checks::ExitAfterChecks(checks), testing::ExitedWithCode(0), "");     \
  } while (false)
