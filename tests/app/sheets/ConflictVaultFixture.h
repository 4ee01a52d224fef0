#pragma once

#include "core/store/VaultStoreSynchronizationSupport.h"

namespace hortel::testing {

// A vault whose two installations changed the same items while apart, merged into the first: the entry "Mail"
// has two live variants, "Bank" was edited here and deleted there, the folder "Privat" has two names and the
// folder "Archiv" was renamed here and deleted there.
class ConflictVaultFixture : public SyncRunFixture {
protected:
    void SetUp() override {
        const Folder privat{.name = QStringLiteral("Privat")};
        const Folder archiv{.name = QStringLiteral("Archiv")};
        VaultPayload payload =
            withRevisions({privat, archiv}, {entry(QStringLiteral("Mail")), entry(QStringLiteral("Bank")),
                                             entry(QStringLiteral("Notizbuch"))});
        payload.syncOutbox = QList<SyncPendingFile>();
        payload.syncSeen = QStringList();
        openFolderVault(payload);
        other = makeStore([&](VaultStore::Dependencies& d) {
            d.syncTransport = transport;
            d.storageURL = otherPath;
        });
        const QByteArray bytes = sealedVaultFile(payload);
        files.put(otherPath, bytes);
        VaultStoreTestAccess::openSession(*other, key, payload, bytes);

        ASSERT_TRUE(retitle(*store, QStringLiteral("Mail"), QStringLiteral("Mail privat")));
        ASSERT_TRUE(retitle(*other, QStringLiteral("Mail"), QStringLiteral("Mail Arbeit")));
        ASSERT_TRUE(retitle(*store, QStringLiteral("Bank"), QStringLiteral("Bank neu")));
        ASSERT_TRUE(other->deleteEntry(*listed(*other, QStringLiteral("Bank"))));
        ASSERT_TRUE(store->renameFolder(privat.id, QStringLiteral("Privat Zuhause")));
        ASSERT_TRUE(other->renameFolder(privat.id, QStringLiteral("Privat Büro")));
        ASSERT_TRUE(store->renameFolder(archiv.id, QStringLiteral("Archiv 2024")));
        ASSERT_TRUE(other->deleteFolder(archiv.id));
        mergeOther();
        ASSERT_EQ(store->vault().folders.size(), 3);
    }

    // Delivers the other installation's state to the first, as a synchronisation would.
    void mergeOther() {
        SyncExchangeResult delivered;
        delivered.files = {SyncCommitCodec::seal(*other->vault().syncState, key)};
        store->applyExchange(delivered);
    }

    static bool retitle(VaultStore& s, const QString& title, const QString& newTitle) {
        std::optional<VaultEntry> found = listed(s, title);
        if (!found)
            return false;
        found->title = newTitle;
        return s.upsert(*found);
    }

    // The listed entry whose stored title is the given one.
    static std::optional<VaultEntry> listed(const VaultStore& s, const QString& title) {
        for (const VaultEntry& e : s.vault().entries)
            if (s.rawEntryForEditing(e).title == title)
                return e;
        return std::nullopt;
    }

    std::optional<Folder> listedFolder(const QString& name) const {
        for (const Folder& f : store->vault().folders)
            if (store->rawFolderForEditing(f).name == name)
                return f;
        return std::nullopt;
    }

    QStringList storedTitles() const {
        QStringList found;
        for (const VaultEntry& e : store->vault().entries)
            found << store->rawEntryForEditing(e).title;
        found.sort();
        return found;
    }

    const QString otherPath = QStringLiteral("/mem/app/other/vault.json");
    std::unique_ptr<VaultStore> other;
};

} // namespace hortel::testing
