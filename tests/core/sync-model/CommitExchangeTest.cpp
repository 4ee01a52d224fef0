#include "sync-model/SyncCommitCodec.h"

#include "CommitFixtures.h"
#include "RevisionFixtures.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

using namespace hortel::testing;

const QUuid folderOrigin = key(1);
const QUuid entryOrigin = key(2);

// One device: its own actor and counter, its state, and what it publishes and receives as commit files.
struct Installation {
    QUuid actor;
    VaultSyncState state{};
    quint64 counter = 0;

    template <typename T> static QSet<QString> headIds(const VaultSyncState::Heads<T>& heads) {
        QSet<QString> ids;
        for (const auto& head : heads)
            ids.insert(head.id);
        return ids;
    }

    // Records over every head this device currently sees, as an editor of the shown value does.
    void editFolder(const QString& name) {
        state.setFolder(folderOrigin, Folder{.id = folderOrigin, .name = name},
                        headIds(state.folders.value(uuidText(folderOrigin))), actor, ++counter);
    }
    void editEntry(const QString& title) {
        VaultEntry value = entry(entryOrigin, title);
        value.folderID = folderOrigin;
        state.setEntry(entryOrigin, value, headIds(state.entries.value(uuidText(entryOrigin))), actor, ++counter);
    }

    SyncPendingFile publish(const SymmetricKey& key) const { return SyncCommitCodec::seal(state, key); }
    void receive(const SyncPendingFile& file, const SymmetricKey& key) {
        state = state.merging(SyncCommitCodec::open(file, key));
    }
};

void expectSameProjection(const SyncProjection& a, const SyncProjection& b) {
    EXPECT_EQ(a.folders, b.folders);
    EXPECT_EQ(a.entries, b.entries);
    EXPECT_EQ(a.entryReferences, b.entryReferences);
    EXPECT_EQ(a.folderReferences, b.folderReferences);
    EXPECT_EQ(a.conflictCount, b.conflictCount);
}

// Two devices edit the same entry and folder at the same time, exchange sealed commits, see the same
// numbered variants and settle the conflict by recording over all heads.
TEST(CommitExchange, ConcurrentEditsMergeIntoTheSameVariantsOnBothSides) {
    const SymmetricKey vaultKey = SymmetricKey::random();
    Installation a{actorA};
    Installation b{actorB};

    a.editFolder("Privat");
    a.editEntry("Mail");
    b.receive(a.publish(vaultKey), vaultKey);
    ASSERT_EQ(b.state, a.state);

    a.editFolder("Privat A");
    a.editEntry("Mail A");
    b.editFolder("Privat B");
    b.editEntry("Mail B");
    const SyncPendingFile fromA = a.publish(vaultKey);
    const SyncPendingFile fromB = b.publish(vaultKey);
    a.receive(fromB, vaultKey);
    b.receive(fromA, vaultKey);

    ASSERT_EQ(a.state, b.state);
    const auto entryHeads = a.state.entries.value(uuidText(entryOrigin));
    ASSERT_EQ(entryHeads.size(), 2);
    ASSERT_EQ(a.state.folders.value(uuidText(folderOrigin)).size(), 2);
    EXPECT_EQ(QSet<QString>({entryHeads[0].value->title, entryHeads[1].value->title}),
              QSet<QString>({"Mail A", "Mail B"}));

    const SyncProjection shown = a.state.projection();
    expectSameProjection(shown, b.state.projection());
    EXPECT_EQ(shown.conflictCount, 2);
    ASSERT_EQ(shown.entries.size(), 2);
    EXPECT_EQ(shown.entries[0].title, entryHeads[0].value->title + " (Konflikt – Variante 1/2)");
    EXPECT_EQ(shown.entries[1].title, entryHeads[1].value->title + " (Konflikt – Variante 2/2)");
    EXPECT_EQ(shown.entries[0].id, entryOrigin);
    EXPECT_EQ(shown.entries[1].id, SyncCoding::alias(entryOrigin, entryHeads[1].id));
    // Folders are listed by name; the variant numbers still follow the head order.
    const auto folderHeads = a.state.folders.value(uuidText(folderOrigin));
    QStringList folderNames;
    for (const Folder& folder : shown.folders)
        folderNames.append(folder.name);
    QStringList expectedNames{folderHeads[0].value->name + " (Konflikt – Variante 1/2)",
                              folderHeads[1].value->name + " (Konflikt – Variante 2/2)"};
    folderNames.sort();
    expectedNames.sort();
    EXPECT_EQ(folderNames, expectedNames);
    EXPECT_EQ(QSet<QString>({folderHeads[0].value->name, folderHeads[1].value->name}),
              QSet<QString>({"Privat A", "Privat B"}));

    // A commit from another vault, or one whose name no longer matches its bytes, changes nothing.
    const VaultSyncState before = b.state;
    const SyncPendingFile foreign = Installation{actorA, a.state}.publish(SymmetricKey::random());
    EXPECT_EQ(syncErrorOf([&] { b.receive(foreign, vaultKey); }), invalid);
    EXPECT_EQ(syncErrorOf([&] { b.receive({fromA.name, fromB.bytes}, vaultKey); }), invalid);
    EXPECT_EQ(b.state, before);

    // The resolution is recorded over both heads and leaves one.
    a.editFolder("Privat");
    a.editEntry("Mail");
    b.receive(a.publish(vaultKey), vaultKey);
    ASSERT_EQ(b.state, a.state);
    EXPECT_EQ(b.state.entries.value(uuidText(entryOrigin)).size(), 1);
    EXPECT_EQ(b.state.folders.value(uuidText(folderOrigin)).size(), 1);
    const SyncProjection settled = b.state.projection();
    expectSameProjection(settled, a.state.projection());
    EXPECT_EQ(settled.conflictCount, 0);
    ASSERT_EQ(settled.entries.size(), 1);
    EXPECT_EQ(settled.entries[0].title, "Mail");
    EXPECT_EQ(settled.entries[0].id, entryOrigin);
}

} // namespace
} // namespace hortel
