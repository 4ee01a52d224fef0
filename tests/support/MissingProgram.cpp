/*
 * Decides whether a missing program skips or fails the test, reading the variable anew on each
 * call.
 */
#include "support/MissingProgram.h"

#include <gtest/gtest.h>

namespace hortel::testing {

bool testProgramsRequired() {
    return !qEnvironmentVariableIsEmpty(requireProgramsVariable);
}

void missingProgram(const QString& reason) {
    if (testProgramsRequired())
        GTEST_FAIL() << reason.toStdString() << " (" << requireProgramsVariable << " is set: the run needs it)";
    GTEST_SKIP() << reason.toStdString();
}

} // namespace hortel::testing
