/*
 * Stresses the item memory from two threads. One thread keeps adding and reading an item under
 * contexts evaluated for the current enrolment generation, while the main thread bumps the
 * generation 200 times. Afterwards the generation must equal the number of changes. A context from
 * the previous generation must then neither read nor add.
 */
#include "BiometricTestSupport.h"

#include "biometric/VaultBiometricItemMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace hortel::testing {
namespace {

using Memory = VaultBiometricItemMemory;

// fprintd's watch changes the enrolment generation on the GUI thread while the item store's queue adds and reads
// items on its own thread.
TEST(VaultBiometricItemMemoryThreadTest, EnrolmentChangesWhileAnotherThreadAddsAndReads) {
    Memory items;
    const VaultBiometricItemQuery query{QStringLiteral("service"), QStringLiteral("account"), std::nullopt};
    std::atomic<bool> done = false;
    std::thread queue([&] {
        while (!done) {
            const std::shared_ptr<FingerprintContext> context =
                evaluatedContext({"right-index-finger"}, items.enrollmentGeneration());
            items.add(query, "value", "generic", *context);
            items.readValue(query, *context, [](QByteArrayView value) { EXPECT_EQ(value, "value"); });
        }
    });
    constexpr int changes = 200;
    for (int change = 0; change < changes; ++change)
        items.enrollmentChanged();
    done = true;
    queue.join();

    EXPECT_EQ(items.enrollmentGeneration(), std::uint64_t(changes));
    // changes - 1 = 199 is one generation behind the final 200.
    const std::shared_ptr<FingerprintContext> earlier = evaluatedContext({"right-index-finger"}, changes - 1);
    EXPECT_EQ(
        items.readValue(query, *earlier, [](QByteArrayView) { ADD_FAILURE() << "read in an earlier generation"; }),
        Memory::itemNotFound);
    EXPECT_EQ(items.add(query, "value", "generic", *earlier), Memory::authenticationFailed);
}

} // namespace
} // namespace hortel::testing
