/*
 * Builds demo sessions wired to a manual clock and scheduler, a recording clipboard, an inline
 * background executor and a session-monitor factory that counts monitor starts and stops. Tests
 * create a session with makeSession and start a task on it. They then call finish, which pumps the
 * scheduler and the Qt event loop until the observed task completes without error; seed does this
 * for the seeding task.
 */
#pragma once

#include "shell/DiduvOvavSession.h"
#include "support/InlineBackgroundExecutor.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"
#include "support/RecordingClipboard.h"
#include "support/StoreDoubles.h"
#include "support/TaskOutcome.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace hortel {

// The demo's session on a manual scheduler, with key derivation on the test's thread.
class DemoSessionFixture : public ::testing::Test {
protected:
    using State = VaultStore::State;

    std::unique_ptr<DiduvOvavSession>
    makeSession(const VaultProductConfiguration& product = VaultProductConfiguration::isolatedDemo(),
                bool monitorsSession = true, const QString& temporaryBase = QStringLiteral("/diduv-ovav-memory")) {
        DiduvOvavSession::Options options;
        options.temporaryBase = temporaryBase;
        options.clipboard = std::make_shared<RecordingClipboard>();
        options.monitorsSession = monitorsSession;
        // The no-op deleter lets the session share the fixture-owned clock without taking
        // ownership, so the fixture must outlive every session it makes.
        options.clock = std::shared_ptr<VaultClock>(&clock, [](VaultClock*) {});
        options.scheduler = scheduler;
        options.backgroundExecutor = std::make_shared<InlineBackgroundExecutor>();
        // Each monitor the session creates increments monitorsStarted, and the recording monitor
        // is handed monitorsStopped to count its own stops.
        options.factories.sessionMonitor = [this](VaultStore&) {
            ++monitorsStarted;
            return std::make_unique<RecordingSessionMonitor>(monitorsStopped);
        };
        return std::make_unique<DiduvOvavSession>(product, std::move(options));
    }

    // Runs the scheduler, and the event loop that delivers awaited signals, until the task is done.
    template <typename T> void finish(const std::shared_ptr<TaskOutcome<T>>& outcome) {
        // The 100-round bound makes a task that never completes fail the assertion below instead
        // of hanging the test. Each round runs posted scheduler work and then delivers Qt events,
        // since the task may be waiting on either.
        for (int round = 0; round < 100 && !outcome->done; ++round) {
            scheduler->runPosted();
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(outcome->done);
        ASSERT_FALSE(outcome->error);
    }

    void seed(DiduvOvavSession& session) { finish(observe(session.seed())); }

    ManualClock clock;
    // Constructed from clock, which works because members initialize in declaration order and
    // clock is declared first.
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>(clock);
    int monitorsStarted = 0;
    int monitorsStopped = 0;
};

} // namespace hortel
