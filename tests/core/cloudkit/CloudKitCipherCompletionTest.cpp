/*
 * Checks that CloudKitCipherCompletion keeps the last value delivered before end(), turns no
 * delivery into a partialFailure error, and yields a result from the first end() only.
 */
#include "cloudkit/CloudKitCipherCompletion.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

int valueOf(const CloudKitCipherResult<int>& result) {
    return std::get<int>(result);
}

CloudKitCipherError errorOf(const CloudKitCipherResult<int>& result) {
    try {
        // Rethrows the stored exception to compare it; a stored value makes std::get throw
        // instead.
        std::rethrow_exception(std::get<std::exception_ptr>(result));
    } catch (const CloudKitCipherError& error) {
        return error;
    }
}

TEST(CloudKitCipherCompletion, LastDeliveryBeforeTheEndWins) {
    CloudKitCipherCompletion<int> completion;
    completion.deliver(1);
    completion.deliver(2);
    const auto result = completion.end();
    ASSERT_TRUE(result);
    EXPECT_EQ(valueOf(*result), 2);
}

TEST(CloudKitCipherCompletion, NothingDeliveredEndsInPartialFailure) {
    CloudKitCipherCompletion<int> completion;
    const auto result = completion.end();
    ASSERT_TRUE(result);
    EXPECT_EQ(errorOf(*result), CloudKitCipherError::partialFailure());
}

TEST(CloudKitCipherCompletion, EndsOnceAndDropsLateDeliveries) {
    CloudKitCipherCompletion<int> completion;
    completion.deliver(1);
    ASSERT_TRUE(completion.end());
    // A delivery after end() is dropped, and the second end() returns nothing.
    completion.deliver(2);
    EXPECT_FALSE(completion.end());
}

} // namespace
} // namespace hortel
