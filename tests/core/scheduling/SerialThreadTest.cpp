#include "scheduling/SerialThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace hortel {
namespace {

// Everything posted runs once, in order, on the one thread of the queue, also what is still waiting when the
// queue is destroyed.
TEST(SerialThread, RunsWhatWasPostedInOrderOnItsOwnThreadAlsoWhenDestroyed) {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    {
        SerialThread queue;
        queue.post([&, opened] {
            opened.wait();
            threads.push_back(std::this_thread::get_id());
        });
        for (int job = 0; job < 100; ++job) {
            queue.post([&, job] {
                order.push_back(job);
                threads.push_back(std::this_thread::get_id());
            });
        }
        gate.set_value();
    }
    std::vector<int> expected(100);
    for (int job = 0; job < 100; ++job)
        expected[std::size_t(job)] = job;
    EXPECT_EQ(order, expected);
    ASSERT_EQ(threads.size(), 101u);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_EQ(std::count(threads.cbegin(), threads.cend(), threads.front()), 101);
}

// A job is destroyed on the queue's thread right after it ran, before the next one starts.
TEST(SerialThread, DestroysEachJobRightAfterItRan) {
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watched = held;
    std::promise<bool> goneBeforeNext;
    {
        SerialThread queue;
        queue.post([held = std::move(held)] { ++*held; });
        queue.post([&] { goneBeforeNext.set_value(watched.expired()); });
    }
    EXPECT_TRUE(goneBeforeNext.get_future().get());
}

} // namespace
} // namespace hortel
