#include "scheduling/SerialWorkQueue.h"
#include "support/TaskOutcome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <thread>
#include <utility>

namespace hortel {
namespace {

// Job after job is awaited from an event loop that never sleeps, so the worker often finishes while the loop is
// already busy. The awaiter resumes on its own thread with what the worker made. Under ThreadSanitizer this is
// also the hand-over Qt orders with a lock of its own that the sanitizer cannot see.
TEST(SerialWorkQueue, EachResultReachesTheAwaiterOnItsOwnThread) {
    SerialWorkQueue queue;
    for (int job = 0; job < 200; ++job) {
        auto outcome = observe(queue.run([job] { return std::make_pair(job, std::this_thread::get_id()); }));
        const QDeadlineTimer bound(10000);
        while (!outcome->done && !bound.hasExpired())
            QCoreApplication::processEvents();
        ASSERT_TRUE(outcome->done) << "job " << job;
        ASSERT_FALSE(outcome->error) << "job " << job;
        ASSERT_EQ(outcome->value->first, job);
        ASSERT_NE(outcome->value->second, std::this_thread::get_id());
        ASSERT_EQ(outcome->finishedOn, QThread::currentThread());
    }
}

} // namespace
} // namespace hortel
