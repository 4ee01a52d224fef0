/*
 * Checks that a missing program fails the test when the variable is set and skips it when the
 * variable is unset or empty, restoring the run's own value after each case.
 */
#include "support/MissingProgram.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace hortel::testing {
namespace {

// Restores the variable as the run had it.
class RequireProgramsVariable {
public:
    explicit RequireProgramsVariable(const char* value) : saved_(qgetenv(requireProgramsVariable)) {
        if (value)
            qputenv(requireProgramsVariable, value);
        else
            qunsetenv(requireProgramsVariable);
    }
    ~RequireProgramsVariable() {
        // A null saved value means the variable was unset, as opposed to set but empty, and each
        // is restored as it was.
        if (saved_.isNull())
            qunsetenv(requireProgramsVariable);
        else
            qputenv(requireProgramsVariable, saved_);
    }

private:
    QByteArray saved_;
};

void reportMissingServer() {
    missingProgram(QStringLiteral("no server here"));
}

TEST(MissingProgramTest, FailsWhereTheRunRequiresThePrograms) {
    const RequireProgramsVariable required("1");
    EXPECT_TRUE(testProgramsRequired());
    EXPECT_FATAL_FAILURE(reportMissingServer(), "no server here");
}

TEST(MissingProgramTest, SkipsElsewhere) {
    // Both an unset and an empty variable count as not required.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        const RequireProgramsVariable unset(value);
        EXPECT_FALSE(testProgramsRequired());
    }
    const RequireProgramsVariable unset(nullptr);
    // Skipping marks the running test as skipped without leaving the test body, so IsSkipped can
    // be checked right after.
    reportMissingServer();
    EXPECT_TRUE(IsSkipped());
}

} // namespace
} // namespace hortel::testing
