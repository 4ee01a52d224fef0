/*
 * Tests startOwnedTask. The task is posted to the manual scheduler and never run inline. It is
 * skipped when its call is cancelled or its owner QObject is destroyed before it starts. It
 * receives a QPointer guard that goes null once the owner is gone, so a task suspended on a panel
 * can notice on resumption. An exception escaping the coroutine becomes a Qt warning instead of
 * ending the program. runPosted drives the start and panels.answer drives the resumption, while
 * the fixture's log records each step.
 */
#include "scheduling/OwnedTask.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"
#include "support/ScriptedPanels.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace hortel {
namespace {

// Counts completed saves, so a test sees whether a resumed task reached its owner.
class Owner : public QObject {
public:
    int saves = 0;
};

class OwnedTaskTest : public ::testing::Test {
protected:
    // A task like the store's: it suspends on a panel and re-checks its owner afterwards.
    VaultScheduledCall startSave() {
        // The owner is handed over as a raw pointer to watch, and the coroutine gets only the
        // guard, never that pointer.
        return startOwnedTask(scheduler, owner.get(), [this](QPointer<Owner> guard) -> QCoro::Task<> {
            log.push_back("started");
            const std::optional<QString> path = co_await panels.saveFile(QStringLiteral("Hortel.json"));
            // After owner.reset() destroys the QObject, the QPointer compares null here, so the
            // task returns without touching freed memory.
            if (!guard) {
                log.push_back("owner gone");
                co_return;
            }
            // A dismissed panel answers nullopt, which leaves saves unchanged while still logging
            // "saved".
            guard->saves += path ? 1 : 0;
            log.push_back("saved");
        });
    }

    ManualClock clock;
    // The scheduler reads the fixture's clock, which works only because clock is declared first
    // and members initialize in declaration order.
    ManualScheduler scheduler{clock};
    ScriptedPanels panels;
    // Held in a unique_ptr so a test can destroy the owner midway with reset().
    std::unique_ptr<Owner> owner = std::make_unique<Owner>();
    std::vector<std::string> log;
};

TEST_F(OwnedTaskTest, StartsFromTheEventLoopNeverInline) {
    startSave();
    // An empty log right after the start call shows the task was deferred to the event loop.
    EXPECT_TRUE(log.empty());
    scheduler.runPosted();
    EXPECT_EQ(log, (std::vector<std::string>{"started"}));

    // Answering resumes the coroutine inside answer(), so "saved" is already logged on the next
    // line.
    ASSERT_TRUE(panels.answer(QStringLiteral("/tmp/Hortel.json")));
    EXPECT_EQ(log, (std::vector<std::string>{"started", "saved"}));
    EXPECT_EQ(owner->saves, 1);
}

TEST_F(OwnedTaskTest, NeverStartsWhenCancelledOrTheOwnerIsGone) {
    // The call is cancelled before the loop runs, so runPosted finds nothing to start.
    startSave().cancel();
    scheduler.runPosted();
    EXPECT_TRUE(log.empty());

    startSave();
    // The owner dies while the start is still posted, so the task is dropped and never logs
    // "started".
    owner.reset();
    scheduler.runPosted();
    EXPECT_TRUE(log.empty());
}

TEST_F(OwnedTaskTest, ASuspendedTaskFindsItsOwnerGoneAndLeavesIt) {
    startSave();
    scheduler.runPosted();
    owner.reset();
    ASSERT_TRUE(panels.answer(QStringLiteral("/tmp/Hortel.json")));
    EXPECT_EQ(log, (std::vector<std::string>{"started", "owner gone"}));
}

// A global, because qInstallMessageHandler takes a plain function pointer with no place for user
// data.
QStringList* capturedWarnings = nullptr;

void captureWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg && capturedWarnings)
        capturedWarnings->append(message);
}

TEST_F(OwnedTaskTest, AnEscapedErrorIsReportedAndDoesNotEndTheProgram) {
    QStringList warnings;
    capturedWarnings = &warnings;
    // The previous handler is kept and restored after the run, so later tests log normally.
    const QtMessageHandler previous = qInstallMessageHandler(captureWarning);
    startOwnedTask(scheduler, owner.get(), [](QPointer<Owner>) -> QCoro::Task<> {
        // The unreachable co_return is what makes the lambda a coroutine returning QCoro::Task.
        throw std::runtime_error("boom");
        co_return;
    });
    scheduler.runPosted();
    qInstallMessageHandler(previous);
    capturedWarnings = nullptr;

    ASSERT_EQ(warnings.size(), 1);
    // Exactly one warning is expected, and it must carry the exception's text.
    EXPECT_TRUE(warnings.front().contains(QStringLiteral("boom")));
}

} // namespace
} // namespace hortel
