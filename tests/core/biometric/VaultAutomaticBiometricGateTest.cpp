/*
 * Drives the automatic biometric gate through named sequences of operations and checks, then
 * checks that a system lock resets the gate's flags. Each sequence starts from a
 * default-constructed gate and a remembered epoch taken from it. claimGranted and newEpoch steps
 * replace that remembered value, so sameEpoch and newEpoch compare against the most recent grant
 * or observed change. The nested SCOPED_TRACE of the sequence name and step index makes a failure
 * point at the exact step.
 */
#include "biometric/VaultAutomaticBiometricGate.h"

#include <gtest/gtest.h>

#include <vector>

namespace hortel::testing {
namespace {

// One step of a gate sequence: an operation, or a check of what the gate says now.
enum class Step {
    foreground,
    background,
    systemLocked,
    systemUnlocked,
    promptBegan,
    promptEnded,
    suppress,
    claimGranted, // claim() returns the current epoch, which is remembered
    claimRefused, // claim() returns nothing
    sameEpoch,    // the epoch is still the remembered one
    newEpoch,     // the epoch differs from the remembered one
    inFront,      // isForeground
    notInFront,   // !isForeground
    completes,    // permitsPromptCompletion
    doesNotComplete,
};

// A named list of steps. The name only labels failures.
struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

TEST(VaultAutomaticBiometricGateTest, SequencesFromTheGateRules) {
    using enum Step;
    // Read each sequence left to right as one gate rule. For example, in "one claim per period"
    // the first claim after foreground is granted and the second is refused. A repeated foreground
    // then leaves the epoch unchanged, and claims are still refused.
    const std::vector<Sequence> sequences = {
        {"a new gate is not in front", {claimRefused, notInFront, doesNotComplete}},
        {"one claim per period", {foreground, claimGranted, claimRefused, foreground, sameEpoch, claimRefused}},
        {"a new period after the background",
         {foreground, claimGranted, background, foreground, newEpoch, claimGranted}},
        // The prompt lives in the window: leaving it is the user leaving, whatever runs.
        {"the background during a prompt ends the period",
         {foreground, claimGranted, promptBegan, completes, background, doesNotComplete, promptEnded, foreground,
          inFront, newEpoch, completes, claimGranted}},
        {"a prompt not yet ended holds the new period's claim back",
         {foreground, claimGranted, promptBegan, background, foreground, newEpoch, claimRefused, promptEnded,
          claimGranted}},
        {"the background without a prompt refuses completion", {foreground, background, doesNotComplete}},
        {"a system lock during a prompt waits for the system unlock",
         {foreground, claimGranted, promptBegan, systemLocked, newEpoch, doesNotComplete, foreground, notInFront,
          claimRefused, systemUnlocked, notInFront, claimRefused, foreground, inFront, newEpoch, claimGranted}},
        {"a system lock in the background also waits",
         {background, systemLocked, foreground, notInFront, systemUnlocked, foreground, claimGranted}},
        {"suppressed until the next period",
         {foreground, suppress, claimRefused, background, foreground, claimGranted}},
        {"no claim while a prompt runs", {promptBegan, foreground, claimRefused, promptEnded, claimGranted}},
        {"a lock in front suppresses the period",
         {foreground, claimGranted, background, foreground, suppress, claimRefused}},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        VaultAutomaticBiometricGate gate;
        // Seeded from the fresh gate so a sameEpoch or newEpoch step that comes before any claim
        // still has something to compare against.
        QUuid remembered = gate.epoch();
        for (std::size_t index = 0; index < sequence.steps.size(); ++index) {
            SCOPED_TRACE(index);
            switch (sequence.steps[index]) {
            case foreground:
                gate.foreground();
                break;
            case background:
                gate.background();
                break;
            case systemLocked:
                gate.systemLocked();
                break;
            case systemUnlocked:
                gate.systemUnlocked();
                break;
            case promptBegan:
                gate.promptBegan();
                break;
            case promptEnded:
                gate.promptEnded();
                break;
            case suppress:
                gate.suppress();
                break;
            // A grant must hand out exactly the gate's current epoch. That value becomes the
            // reference for later epoch checks.
            case claimGranted: {
                const std::optional<QUuid> claimed = gate.claim();
                // ASSERT rather than EXPECT, so an empty optional ends this sequence before it is
                // dereferenced.
                ASSERT_TRUE(claimed);
                EXPECT_EQ(*claimed, gate.epoch());
                remembered = *claimed;
                break;
            }
            case claimRefused:
                EXPECT_FALSE(gate.claim());
                break;
            case sameEpoch:
                EXPECT_EQ(gate.epoch(), remembered);
                break;
            case newEpoch:
                EXPECT_NE(gate.epoch(), remembered);
                // Re-remembering the changed epoch means a later newEpoch step needs yet another
                // change to pass.
                remembered = gate.epoch();
                break;
            case inFront:
                EXPECT_TRUE(gate.isForeground());
                break;
            case notInFront:
                EXPECT_FALSE(gate.isForeground());
                break;
            case completes:
                EXPECT_TRUE(gate.permitsPromptCompletion());
                break;
            case doesNotComplete:
                EXPECT_FALSE(gate.permitsPromptCompletion());
                break;
            }
        }
    }
}

TEST(VaultAutomaticBiometricGateTest, SystemLockForgetsThePrompt) {
    // Starts from an explicit epoch and four flags: true, false, true, false.
    VaultAutomaticBiometricGate gate(QUuid::createUuid(), true, false, true, false);
    gate.systemLocked();
    // The expected gate keeps the epoch and has each of the four flags inverted (false, true,
    // false, true). Comparing whole gates relies on the gate's equality covering every field.
    EXPECT_EQ(gate, VaultAutomaticBiometricGate(gate.epoch(), false, true, false, true));
}

} // namespace
} // namespace hortel::testing
