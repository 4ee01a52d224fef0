/*
 * cachecheck::verified takes a label, a cached computation, a fresh one and optionally an
 * equality, and gives the cached outcome (a value or a rethrown exception) when the two agree. The
 * fresh side runs only when cachecheck::enabled is set. The death test expects a disagreement in
 * value, in throwing or in exception type to end the program with a message naming the label.
 */
#include "foundation/CacheCheck.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace hortel {
namespace {

TEST(CacheCheck, AnAgreeingCacheGivesItsValueOrItsError) {
    int freshRuns = 0;
    EXPECT_EQ(cachecheck::verified(
                  "same value", [] { return 7; },
                  [&] {
                      ++freshRuns;
                      return 7;
                  }),
              7);
    EXPECT_THROW(cachecheck::verified(
                     "same error", []() -> int { throw std::runtime_error("x"); },
                     []() -> int { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_TRUE(cachecheck::verified(
                    "by a given equality", [] { return 1; }, [] { return -1; },
                    [](int a, int b) { return a * a == b * b; }) == 1);
    // Only the first call's fresh side counts its runs, so this is one in checking builds and zero
    // otherwise.
    EXPECT_EQ(freshRuns, cachecheck::enabled ? 1 : 0);
}

using CacheCheckDeathTest = ::testing::Test;

TEST(CacheCheckDeathTest, ADifferentOutcomeStopsTheProgram) {
    if constexpr (!cachecheck::enabled)
        GTEST_SKIP() << "caches are trusted in release builds";
    // The threadsafe style runs each death statement in a freshly started copy of the test binary
    // rather than in a fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(cachecheck::verified(
                     "the value", [] { return 1; }, [] { return 2; }),
                 "Cache check failed: the value differs from a fresh computation");
    EXPECT_DEATH(cachecheck::verified(
                     "the error", [] { return 1; }, []() -> int { throw std::runtime_error("x"); }),
                 "Cache check failed: the error");
    // Both sides throw with the same text, yet their differing exception types count as a
    // different outcome.
    EXPECT_DEATH(cachecheck::verified(
                     "the kind of error", []() -> int { throw std::runtime_error("x"); },
                     []() -> int { throw std::logic_error("x"); }),
                 "Cache check failed: the kind of error");
}

} // namespace
} // namespace hortel
