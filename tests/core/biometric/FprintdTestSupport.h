#pragma once

#include "support/BiometricPrinting.h"
#include "support/FprintdHarness.h"
#include "support/MissingProgram.h"
#include "support/TaskOutcome.h"

#include <QTest>

#include <gtest/gtest.h>

namespace hortel::testing {

// A test against the program's real fprintd, with one finger enrolled: "right-index-finger" under the print
// `ownPrint`. Skipped only when fprintd is not installed, and then only outside the CI run.
class FprintdFixture : public ::testing::Test {
protected:
    static inline const QString ownPrint = QStringLiteral("print-of-the-owner");
    static inline const QString otherPrint = QStringLiteral("print-of-someone-else");
    static inline const QString ownFinger = QStringLiteral("right-index-finger");

    void SetUp() override {
        QString missing;
        fprintd = FprintdHarness::shared(&missing);
        if (!fprintd)
            return missingProgram(missing);
        ASSERT_TRUE(fprintd->failure().isEmpty()) << fprintd->failure().toStdString();
        ASSERT_TRUE(fprintd->enrollOnly({ownFinger}, {ownPrint})) << fprintd->failure().toStdString();
    }

    // Runs the Qt event loop, boundedly, until the task ends.
    template <typename T> std::shared_ptr<TaskOutcome<T>> finish(QCoro::Task<T> task) {
        auto outcome = observe(std::move(task));
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 10000));
        return outcome;
    }

    FprintdHarness* fprintd = nullptr;
};

} // namespace hortel::testing
