/*
 * Each cache used on the save path is given a value that disagrees with a fresh computation, and
 * the process must then die with the cache-check message that names that cache. Every case is a
 * lambda run inside a death test. The lambdas share a filled payload, its sync state and a copy of
 * that state with a different schema.
 */
#include "support/UnlockedStoreFixture.h"

#include "foundation/CacheCheck.h"
#include "sync-model/SyncCommitCodec.h"

#include <functional>

namespace hortel::testing {
namespace {

using VaultStoreSaveCachesDeathTest = UnlockedStoreFixture;

// Each cache on the save path, given a wrong value, is caught by its comparison with a fresh computation
// before anything is sealed with it.
TEST_F(VaultStoreSaveCachesDeathTest, AWrongCacheStopsTheProgram) {
    // Without cache checks compiled in nothing would abort, so the death expectations could not
    // hold, and the test skips instead.
    if constexpr (!cachecheck::enabled)
        GTEST_SKIP() << "caches are trusted in release builds";
    // The threadsafe style re-runs the test in a child process for each death case instead of
    // forking the current one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const VaultPayload filled = withRevisions({}, {entry(QStringLiteral("Mail"))});
    const VaultSyncState& state = *filled.syncState;
    VaultSyncState broken = state;
    // Only the schema changes, so the copy differs from the original state while keeping all of
    // its revisions.
    broken.schema = 2;

    struct Case {
        const char* cache;
        std::function<void()> use;
    };
    const Case cases[] = {
        {"the encoded revision state",
         [&] {
             // The cached encoding pairs the real state with the bytes of an empty JSON object,
             // which is not its encoding.
             const EncodedSyncState known{state, SecureBytes(QByteArray("{}"))};
             filled.encodedForSealing(&known);
         }},
        {"the outbox check",
         [&] {
             SyncPendingFile commit = SyncCommitCodec::seal(state, key);
             // One appended byte makes the commit's bytes differ from what sealing the state
             // produces, while its name stays the same.
             commit.bytes.append(' ');
             SyncCommitCodec::validateOutbox({commit}, {commit});
         }},
        {"a state sealed as validated", [&] { SyncCommitCodec::sealValidated(broken, key); }},
        {"the revisions already validated",
         [&] {
             VaultSyncState::CheckedRevisions checked;
             state.validate(checked);
             VaultSyncState altered = state;
             // The checked set still holds what was validated for the unaltered state, so
             // validating the altered copy against it meets a cached result that no longer
             // matches.
             altered.entries.first().first().actor = QStringLiteral("legacy");
             altered.validate(checked);
         }},
        {"the check of a state already validated", [&] { broken.absorbs(broken); }},
        {"the kept envelope",
         [&] {
             openVault(filled);
             VaultStoreTestAccess::setAuthenticatedEnvelope(*store, sampleEnvelope());
             store->createFolder(QStringLiteral("Bank"));
         }},
        {"the state of the commit sealed last",
         [&] {
             openVault(filled);
             store->createFolder(QStringLiteral("Bank"));
             VaultStoreTestAccess::setSealedState(*store, VaultSyncState());
             store->createFolder(QStringLiteral("Reisen"));
         }},
    };
    for (const Case& c : cases) {
        // The expected message embeds the case's name, so each case must trip the cache it names
        // and not just any check.
        SCOPED_TRACE(c.cache);
        EXPECT_DEATH(c.use(), std::string("Cache check failed: ") + c.cache + " differs from a fresh computation");
    }
}

} // namespace
} // namespace hortel::testing
