#pragma once

#include <QString>

namespace hortel::testing {

// Set by the CI run, where every program the tests need is installed: a test that finds one missing there fails
// instead of skipping, so a broken installation never passes as green.
inline constexpr const char* requireProgramsVariable = "HORTEL_REQUIRE_TEST_PROGRAMS";

bool testProgramsRequired();

// Skips the running test, or fails it fatally where the programs are required. For a fixture's SetUp, which
// returns right after it.
void missingProgram(const QString& reason);

} // namespace hortel::testing
