/*
 * Tests that a value copied from an unlocked store is written to the clipboard marked secret and
 * is cleared by a scheduled call thirty seconds later, but only while the clipboard still holds
 * that same copy. Each test uses the fixture's fake clipboard and fake scheduler: advancing the
 * scheduler runs the clears that are due, and locking the store clears its own copy at once. A
 * copy is refused when the text is empty, when the store is locked, or when the idle limit has
 * passed. A clear that falls due after the store is gone changes nothing.
 */
#include "core/store/StoreTestSupport.h"

namespace hortel::testing {
namespace {

class VaultStoreClipboardTest : public StoreFixture {
protected:
    void SetUp() override {
        store = makeStore();
        // Every test starts from an open session over an empty payload with no file bytes, so
        // copying is allowed from the start.
        VaultStoreTestAccess::openSession(*store, VaultPayload(), std::nullopt);
    }

    std::unique_ptr<VaultStore> store;
};

TEST_F(VaultStoreClipboardTest, CopyIsClearedAfterThirtySeconds) {
    store->copyToClipboard(QStringLiteral("geheim"));
    EXPECT_EQ(clipboard->content(), QStringLiteral("geheim"));
    EXPECT_TRUE(clipboard->contentMarkedSecret());
    // Advancing 29.9 and then 0.1 pins the deadline at exactly 30 seconds: at 29.9 the copy is
    // still there.
    scheduler->advance(29.9);
    EXPECT_EQ(clipboard->content(), QStringLiteral("geheim"));
    scheduler->advance(0.1);
    EXPECT_FALSE(clipboard->content());
    // After the clear, the store no longer tracks a change count for its copy, so nothing is left
    // to match a later clear against.
    EXPECT_FALSE(VaultStoreTestAccess::copiedChangeCount(*store));
}

TEST_F(VaultStoreClipboardTest, SecondCopyIsClearedOnlyAtItsOwnTime) {
    store->copyToClipboard(QStringLiteral("A"));
    scheduler->advance(10);
    // B is copied at 10 s. A's clear falls due at 30 s and B's at 40 s, so only the final advance
    // of 10 may clear anything.
    store->copyToClipboard(QStringLiteral("B"));
    scheduler->advance(20);
    EXPECT_EQ(clipboard->content(), QStringLiteral("B")) << "A's time does not clear B";
    EXPECT_EQ(clipboard->clears(), 0);
    scheduler->advance(10);
    EXPECT_FALSE(clipboard->content());
    EXPECT_EQ(clipboard->clears(), 1);
}

TEST_F(VaultStoreClipboardTest, ForeignCopyIsLeftAlone) {
    store->copyToClipboard(QStringLiteral("geheim"));
    scheduler->advance(5);
    // The foreign copy replaces the clipboard content, so neither the timed clear nor the later
    // lock may erase it.
    clipboard->simulateForeignCopy(QStringLiteral("fremd"));
    scheduler->advance(30);
    EXPECT_EQ(clipboard->content(), QStringLiteral("fremd"));
    EXPECT_EQ(clipboard->clears(), 0);
    EXPECT_FALSE(VaultStoreTestAccess::copiedChangeCount(*store));
    store->lock();
    EXPECT_EQ(clipboard->content(), QStringLiteral("fremd"));
}

TEST_F(VaultStoreClipboardTest, LockClearsOurCopyAndTheLaterCallDoesNothing) {
    store->copyToClipboard(QStringLiteral("geheim"));
    scheduler->advance(5);
    store->lock();
    EXPECT_FALSE(clipboard->content());
    EXPECT_EQ(clipboard->clears(), 1);
    // The store's copy was already cleared by the lock, so the clear that falls due at 30 s must
    // not touch this newer content.
    clipboard->simulateForeignCopy(QStringLiteral("danach"));
    scheduler->advance(30);
    EXPECT_EQ(clipboard->content(), QStringLiteral("danach"));
    EXPECT_EQ(clipboard->clears(), 1);
}

TEST_F(VaultStoreClipboardTest, NothingIsCopiedWhileClosedOrEmpty) {
    // An empty string is refused while unlocked, and any text is refused after the lock, so no
    // write and no timer is created.
    store->copyToClipboard(QString());
    store->lock();
    store->copyToClipboard(QStringLiteral("geheim"));
    EXPECT_TRUE(clipboard->writes().isEmpty());
    EXPECT_EQ(scheduler->pendingCount(), 0);
}

TEST_F(VaultStoreClipboardTest, CopyAfterTheIdleLimitLocksInstead) {
    // Nine hundred seconds of idle clock puts the store past its idle limit, so the copy locks the
    // store instead of writing.
    clock->advance(900);
    store->copyToClipboard(QStringLiteral("geheim"));
    EXPECT_TRUE(clipboard->writes().isEmpty());
    EXPECT_EQ(store->state(), VaultStore::State::locked);
}

TEST_F(VaultStoreClipboardTest, StoreGoneBeforeTheClearIsHarmless) {
    store->copyToClipboard(QStringLiteral("geheim"));
    store.reset();
    // Once the store is gone, advancing runs nothing, and the secret stays on the clipboard
    // because no clear remains to remove it.
    EXPECT_EQ(scheduler->advance(30), 0);
    EXPECT_EQ(clipboard->content(), QStringLiteral("geheim"));
}

} // namespace
} // namespace hortel::testing
