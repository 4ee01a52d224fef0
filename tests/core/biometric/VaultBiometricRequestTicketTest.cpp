/*
 * Tests the request ticket as a one-slot credential hand-off. A deposit overwrites the slot,
 * taking empties it, and taking from an empty slot throws invalidCredential. Cancelling is final
 * and repeatable: it clears the slot and makes later deposits and takes throw cancelled. A second
 * test races cancel against a thread that keeps depositing and taking, over fifty rounds.
 */
#include "biometric/VaultBiometricRequestTicket.h"
#include "biometric/VaultBiometricError.h"
#include "core/model/ErrorExpectations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace hortel::testing {
namespace {

// The fill byte tells credentials apart so an overwrite is visible.
VaultBiometricCredential credential(char fill = 'k') {
    return VaultBiometricCredential(QByteArray(32, fill), QStringLiteral("vault"), QByteArray(32, 'e'));
}

TEST(VaultBiometricRequestTicketTest, OneShotSlotUntilCancelled) {
    VaultBiometricRequestTicket ticket;
    EXPECT_FALSE(ticket.hasCredential());
    expectError([&] { ticket.takeCredential(); }, VaultBiometricError::invalidCredential(), "empty");

    ticket.deposit(credential('a'));
    // The second deposit replaces the first, so the take returns the 'b' credential.
    ticket.deposit(credential('b'));
    EXPECT_TRUE(ticket.hasCredential());
    EXPECT_EQ(ticket.takeCredential(), credential('b'));
    expectError([&] { ticket.takeCredential(); }, VaultBiometricError::invalidCredential(), "taken twice");

    ticket.deposit(credential());
    // A credential left in the slot is dropped by the cancel.
    ticket.cancel();
    EXPECT_TRUE(ticket.isCancelled());
    EXPECT_FALSE(ticket.hasCredential());
    expectError([&] { ticket.takeCredential(); }, VaultBiometricError::cancelled(), "take after cancel");
    expectError([&] { ticket.deposit(credential()); }, VaultBiometricError::cancelled(), "deposit after cancel");
    ticket.cancel();
    EXPECT_TRUE(ticket.isCancelled());
}

// The GUI thread cancels while the item store's queue hands credentials through the ticket: once cancel()
// has returned, nothing is in the slot and nothing gets in.
TEST(VaultBiometricRequestTicketConcurrencyTest, CancelWhileAnotherThreadHandsOver) {
    for (int round = 0; round < 50; ++round) {
        VaultBiometricRequestTicket ticket;
        std::atomic<bool> refused = false;
        std::thread queue([&] {
            while (!refused) {
                try {
                    ticket.deposit(credential());
                    (void)ticket.takeCredential();
                } catch (const VaultBiometricError& error) {
                    // Only the cancelled error ends the loop. Any other error is swallowed and the
                    // thread tries again.
                    if (error == VaultBiometricError::cancelled())
                        refused = true;
                }
            }
        });
        ticket.cancel();
        queue.join();
        // Whichever step the thread was in when cancel ran, the slot must end empty.
        EXPECT_FALSE(ticket.hasCredential());
        expectError([&] { ticket.deposit(credential()); }, VaultBiometricError::cancelled(), "after the race");
    }
}

} // namespace
} // namespace hortel::testing
