/*
 * Tests the persisted CloudKit sync state: the order in which validate() reports faults, a JSON
 * round trip that holds whatever the order of the seen names, and which members are optional.
 * validState() gives a valid state with a 64-byte account binding and the digest of a fixed vault
 * id. It has no seen names, no pending files and no checkpoint. Each case changes a fresh copy and
 * compares the message of the first failure.
 */
#include "sync-model/VaultCloudKitSyncState.h"

#include "foundation/Json.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/VaultSyncBackendError.h"
#include "sync-model/VaultSyncError.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace hortel {
namespace {

VaultCloudKitSyncState validState() {
    const VaultCloudKitConfiguration configuration{
        QStringLiteral("ABCDE12345"), QStringLiteral("org.example.app"), QStringLiteral("iCloud.org.example.app"),
        VaultCloudKitConfiguration::Environment::production, QStringLiteral("VaultCipherJournalV1")};
    return {{configuration, QByteArray(64, 'a')}, SyncCoding::digest("vault"), {}, {}, std::nullopt};
}

// A canonical commit file name: a fixed UUID, a hyphen, the digest of n and the .commit suffix, so
// different n give different names.
QString commitName(int n) {
    return QStringLiteral("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9-") + SyncCoding::digest(QByteArray::number(n)) +
           QStringLiteral(".commit");
}

// "ok" or the message of the first failure.
QString validation(const VaultCloudKitSyncState& state) {
    // The cases expect messages from both VaultSyncBackendError and VaultSyncError, caught here
    // through their common MessageError type.
    try {
        state.validate();
        return QStringLiteral("ok");
    } catch (const MessageError& error) {
        return error.message();
    }
}

TEST(VaultCloudKitSyncState, ValidationRunsItsChecksInOrder) {
    const QString ok = QStringLiteral("ok");
    const QString limit = VaultSyncError::limit().message();
    const QString invalid = VaultSyncError::invalid().message();
    struct Case {
        const char* name;
        std::function<void(VaultCloudKitSyncState&)> change;
        QString expected;
    };
    // The binding is checked before the vault id. The vault id must have the digest's exact length
    // and lower case, so dropping one character or upper-casing fails with limit.
    const Case cases[] = {
        {"valid", [](auto&) {}, ok},
        {"empty binding and bad vault id: binding first",
         [](auto& s) {
             s.binding.accountBinding.clear();
             s.vaultID = "x";
         },
         VaultSyncBackendError::accountUnavailable().message()},
        {"63 characters", [](auto& s) { s.vaultID.chop(1); }, limit},
        {"upper-case digit", [](auto& s) { s.vaultID = s.vaultID.toUpper(); }, limit},
        {"32,768 seen names",
         [](auto& s) {
             // Exactly maximumSeenNames names are allowed.
             for (int i = 0; i < VaultCloudKitSyncState::maximumSeenNames; ++i)
                 s.seen.insert(commitName(i));
         },
         ok},
        {"32,769 seen names",
         [](auto& s) {
             // One name past the bound fails with limit. The checkpoint may be 262144 bytes but
             // not one more. Seen names must be canonical commit names with no copy suffix and no
             // slash, or they are invalid, and 33 pending files exceed their limit.
             for (int i = 0; i <= VaultCloudKitSyncState::maximumSeenNames; ++i)
                 s.seen.insert(commitName(i));
         },
         limit},
        {"checkpoint at the bound", [](auto& s) { s.checkpoint = QByteArray(262144, 'c'); }, ok},
        {"checkpoint over the bound", [](auto& s) { s.checkpoint = QByteArray(262145, 'c'); }, limit},
        {"canonical seen name", [](auto& s) { s.seen.insert(commitName(1)); }, ok},
        {"provider copy in seen", [](auto& s) { s.seen.insert(commitName(1).replace(".commit", " (1).commit")); },
         invalid},
        {"slash in seen", [](auto& s) { s.seen.insert(QStringLiteral("a/b")); }, invalid},
        {"33 pending files",
         [](auto& s) {
             for (int i = 0; i < 33; ++i)
                 s.pending.append({commitName(i), QByteArray::number(i)});
         },
         limit},
    };
    // Each case starts from a fresh valid state, so only its own change is judged.
    for (const Case& c : cases) {
        VaultCloudKitSyncState state = validState();
        c.change(state);
        EXPECT_EQ(validation(state), c.expected) << c.name;
    }
}

TEST(VaultCloudKitSyncState, JsonRoundTripsWhateverTheSeenOrder) {
    VaultCloudKitSyncState state = validState();
    state.seen = {commitName(3), commitName(1), commitName(2)};
    state.pending = {{commitName(9), QByteArray("nine")}};
    state.checkpoint = QByteArray("token");
    const QJsonObject written = state.toJson();
    EXPECT_EQ(VaultCloudKitSyncState::fromJson(written), state);

    QJsonObject reversed = written;
    // Writes seen in reverse order; decoding treats it as a set, so the state comes out unchanged.
    QStringList seen = written.value("seen").toVariant().toStringList();
    std::reverse(seen.begin(), seen.end());
    reversed.insert("seen", QJsonArray::fromStringList(seen));
    EXPECT_EQ(VaultCloudKitSyncState::fromJson(reversed), state);
    // Written sorted, so equal states give equal bytes.
    EXPECT_EQ(json::compact(VaultCloudKitSyncState::fromJson(reversed).toJson()), json::compact(written));
}

TEST(VaultCloudKitSyncState, CheckpointIsOptionalAndSeenRequired) {
    QJsonObject object = validState().toJson();
    // With no checkpoint the key is left out of the JSON, and an explicit null also decodes to no
    // checkpoint.
    EXPECT_FALSE(object.contains("checkpoint"));
    object.insert("checkpoint", QJsonValue::Null);
    EXPECT_FALSE(VaultCloudKitSyncState::fromJson(object).checkpoint);
    // seen is required even when it is empty.
    object.remove("seen");
    EXPECT_THROW(VaultCloudKitSyncState::fromJson(object), json::DecodeError);
}

} // namespace
} // namespace hortel
