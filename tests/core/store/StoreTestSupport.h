#pragma once

#include "foundation/Base64.h"
#include "foundation/Json.h"
#include "foundation/SecureRandom.h"
#include "model/HortelError.h"
#include "model/VaultEnvelope.h"
#include "model/VaultEnvelopeValidation.h"
#include "store/VaultStore.h"
#include "support/InlineBackgroundExecutor.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"
#include "support/MemoryFileAccess.h"
#include "support/RecordingClipboard.h"
#include "support/VaultStoreTestAccess.h"
#include "sync-model/VaultSyncError.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace hortel::testing {

// The cloud-database configuration the store tests compile in.
inline VaultCloudKitConfiguration testCloudConfiguration() {
    return VaultCloudKitConfiguration{QStringLiteral("ABCDE12345"),
                                      QStringLiteral("com.example.hortel"),
                                      QStringLiteral("iCloud.com.example.hortel"),
                                      VaultCloudKitConfiguration::Environment::production,
                                      QStringLiteral("Vault"),
                                      1};
}

inline QString randomBase64(qsizetype bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    fillRandom(raw.data(), size_t(raw.size()));
    return QString::fromLatin1(base64::encode(raw));
}

// An envelope that passes validation without any key: the boxes hold random bytes of the right sizes.
inline VaultEnvelope sampleEnvelope(qsizetype payloadBoxBytes = 64) {
    return VaultEnvelope(1, randomBase64(32), 600000, CipherText{randomBase64(60).toLatin1()},
                         CipherText{randomBase64(payloadBoxBytes).toLatin1()});
}

inline QByteArray sampleEnvelopeBytes(qsizetype payloadBoxBytes = 64) {
    return VaultStore::prettyEncoded(sampleEnvelope(payloadBoxBytes));
}

// A failure of a collaborator and the text the store shows for it.
struct ShownFailure {
    const char* name;
    std::function<void()> raise;
    QString text;
};

// Failures without a message of their own: every road of the store shows the same text for each.
inline std::vector<ShownFailure> failuresWithoutOwnMessage() {
    return {
        {"a record that does not decode", [] { throw json::DecodeError("binding: expected a string"); },
         VaultSyncError::invalid().message()},
        {"a library error", [] { throw std::runtime_error("library text"); },
         QStringLiteral("Dateizugriff oder Verarbeitung fehlgeschlagen.")},
    };
}

// A store over files in memory with a manual clock, scheduler and clipboard. The vault file is at vaultPath.
class StoreFixture : public ::testing::Test {
protected:
    using Adjust = std::function<void(VaultStore::Dependencies&)>;

    VaultStore::Dependencies dependencies() {
        VaultStore::Dependencies deps;
        deps.product = VaultProductConfiguration::morvane();
        deps.storageURL = vaultPath;
        deps.clock = clock;
        deps.clipboard = clipboard;
        deps.files = files.access();
        deps.scheduler = scheduler;
        deps.backgroundExecutor = std::make_shared<InlineBackgroundExecutor>();
        return deps;
    }

    std::unique_ptr<VaultStore> makeStore(const Adjust& adjust = {}) {
        VaultStore::Dependencies deps = dependencies();
        if (adjust)
            adjust(deps);
        return std::make_unique<VaultStore>(std::move(deps));
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>(*clock);
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    MemoryFileAccess files;
    const QString folder = QStringLiteral("/mem/app/store");
    const QString vaultPath = folder + QStringLiteral("/vault.json");
};

// The store keeps the decoded form of its authenticated bytes beside them: it must be exactly what decoding
// those bytes gives (nothing where there are none or they do not decode), dates to the millisecond.
inline ::testing::AssertionResult envelopeMatchesAuthenticatedData(const VaultStore& store) {
    const std::optional<QByteArray>& bytes = VaultStoreTestAccess::authenticatedData(store);
    const std::optional<VaultEnvelope>& kept = VaultStoreTestAccess::authenticatedEnvelope(store);
    std::optional<VaultEnvelope> decoded;
    if (bytes) {
        try {
            decoded = VaultEnvelopeValidation::decode(*bytes);
        } catch (const HortelError&) {
        }
    }
    if (kept.has_value() != decoded.has_value())
        return ::testing::AssertionFailure() << (kept ? "an envelope is kept for bytes that do not decode"
                                                      : "no envelope is kept for bytes that decode");
    if (!kept)
        return ::testing::AssertionSuccess();
    if (json::compact(kept->toJson()) != json::compact(decoded->toJson()))
        return ::testing::AssertionFailure()
               << "kept " << json::compact(kept->toJson()).left(300).toStdString() << "\ndecoded "
               << json::compact(decoded->toJson()).left(300).toStdString();
    if (kept->exportedAt() != decoded->exportedAt() || kept->modifiedAt() != decoded->modifiedAt())
        return ::testing::AssertionFailure() << "the kept dates differ from the decoded ones";
    return ::testing::AssertionSuccess();
}

// What a call threw, caught as Error; fails the test when it threw nothing or something else.
template <typename Error, typename Call> std::optional<Error> thrownBy(Call&& call) {
    try {
        call();
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "threw another error: " << other.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "threw nothing";
    return std::nullopt;
}

} // namespace hortel::testing
