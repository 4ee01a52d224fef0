#pragma once

#include "StoreTestSupport.h"

#include "foundation/Base64.h"
#include "foundation/Json.h"
#include "model/HortelError.h"
#include "model/VaultCrypto.h"
#include "support/GatedBackgroundExecutor.h"
#include "support/ScriptedSyncTransport.h"

#include <QCryptographicHash>

#include <atomic>

namespace hortel::testing {

// A stand-in for PBKDF2 that costs nothing: SHA-256 over password and salt, so a wrong password still gives
// another key. Counts its calls.
class FakeDerivation {
public:
    VaultStore::KeyDerivation function() {
        return [calls = calls_](const QString& password, const QByteArray& salt, qint64) {
            ++*calls;
            QCryptographicHash hash(QCryptographicHash::Sha256);
            hash.addData(password.toUtf8());
            hash.addData(salt);
            return *SymmetricKey::fromBytes(hash.result());
        };
    }
    int calls() const { return *calls_; }

private:
    std::shared_ptr<std::atomic<int>> calls_ = std::make_shared<std::atomic<int>>(0);
};

// A vault file sealed as creation would seal it, under the fake derivation.
struct SealedVault {
    QByteArray bytes;
    SymmetricKey key;
};

inline SealedVault sealVault(const QString& password, const VaultPayload& payload,
                             const VaultStore::KeyDerivation& derive) {
    const QByteArray salt = randomData(32);
    const SymmetricKey master = derive(password, salt, 600000);
    SymmetricKey key = SymmetricKey::random();
    const VaultEnvelope envelope(1, QString::fromLatin1(base64::encode(salt)), 600000, encrypt(key.rawBytes(), master),
                                 encrypt(json::compact(payload.toJson()), key));
    return SealedVault{VaultStore::prettyEncoded(envelope), std::move(key)};
}

inline VaultPayload payloadWithFolder(const QString& name) {
    VaultPayload payload;
    payload.folders.append(Folder{.name = name});
    return payload;
}

// Stores over files in memory with the fake derivation and a scripted folder transport.
class AuthenticationFixture : public StoreFixture {
protected:
    std::unique_ptr<VaultStore> makeAuthStore(const Adjust& adjust = {}) {
        std::unique_ptr<VaultStore> store = makeStore([&](VaultStore::Dependencies& deps) {
            deps.syncTransport = transport;
            if (executor)
                deps.backgroundExecutor = executor;
            if (adjust)
                adjust(deps);
        });
        VaultStoreTestAccess::setKeyDerivation(*store, derivation.function());
        return store;
    }

    // The store in set-up, as the start-up discovery leaves it when nothing exists.
    std::unique_ptr<VaultStore> makeSetupStore(const Adjust& adjust = {}) {
        std::unique_ptr<VaultStore> store = makeAuthStore(adjust);
        VaultStoreTestAccess::setState(*store, VaultStore::State::setup);
        return store;
    }

    void answerCandidates(QList<QByteArray> candidates) {
        transport->answer = [candidates] {
            SyncDiscovery discovery;
            discovery.candidates = candidates;
            discovery.journalExists = true;
            return discovery;
        };
    }

    std::shared_ptr<ScriptedSyncTransport> transport = std::make_shared<ScriptedSyncTransport>();
    // Null: work runs inline.
    std::shared_ptr<GatedBackgroundExecutor> executor;
    FakeDerivation derivation;
    const QString password = QStringLiteral("korrekt Pferd Batterie");
};

} // namespace hortel::testing
