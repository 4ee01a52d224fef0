/*
 * Checks that the three sync error types map each case to its own fixed message, compare equal by
 * case, and hash consistently under both qHash and std::hash so they can sit in QSet and
 * std::unordered_set. The message tests pin each text exactly. The hashing test runs one template
 * helper over every listed case of the backend and claim errors.
 */
#include "sync-model/VaultCloudClaimError.h"
#include "sync-model/VaultSyncBackendError.h"
#include "sync-model/VaultSyncError.h"

#include <QSet>

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

namespace hortel {
namespace {

TEST(VaultSyncError, EachCaseHasItsOwnExactMessage) {
    // Each case is paired with its exact UTF-8 text; converting through QString::fromUtf8 keeps
    // the umlauts comparable with message().
    const std::pair<VaultSyncError::Code, const char*> cases[] = {
        {VaultSyncError::Code::invalid, "Ungültiger oder fremder verschlüsselter Synchronisationsstand."},
        {VaultSyncError::Code::limit, "Synchronisationsgrenze erreicht; es wurden keine Daten abgeschnitten."},
        {VaultSyncError::Code::immutableConflict,
         "Eine unveränderliche Synchronisationsdatei hat abweichenden Inhalt. Beide Stände bleiben erhalten."},
        {VaultSyncError::Code::stale,
         "Die Sitzung oder der lokale Stand hat sich geändert. Synchronisation wird erneut geprüft."},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(VaultSyncError(code).message(), QString::fromUtf8(text));
    // Errors built by the named factory for the same case compare equal, and different cases
    // compare unequal.
    EXPECT_EQ(VaultSyncError::invalid(), VaultSyncError::invalid());
    EXPECT_FALSE(VaultSyncError::limit() == VaultSyncError::stale());
}

TEST(VaultSyncBackendError, EachCaseHasItsOwnExactMessage) {
    const std::pair<VaultSyncBackendError::Code, const char*> cases[] = {
        {VaultSyncBackendError::Code::unconfigured,
         "Direkter iCloud-Abgleich ist noch nicht konfiguriert. Der lokale Hortel bleibt verfügbar."},
        {VaultSyncBackendError::Code::invalidConfiguration,
         "Die CloudKit-Konfiguration ist nicht gültig; lokale Daten bleiben erhalten."},
        {VaultSyncBackendError::Code::accountUnavailable,
         "Das iCloud-Konto ist nicht bestätigt; kein Upload und kein Zurücksetzen."},
        {VaultSyncBackendError::Code::accountChanged, "Das iCloud-Konto oder die Backendzuordnung hat sich geändert. "
                                                      "Keine automatische Übertragung in ein anderes Konto."},
        {VaultSyncBackendError::Code::foreignVault, "Im gewählten iCloud-Backend liegt ein anderer Hortel. Beide "
                                                    "Stände bleiben erhalten; keine automatische Übernahme."},
        {VaultSyncBackendError::Code::unsupported,
         "Dieser Zugriff gehört nicht zum gewählten Synchronisationsbackend."},
        {VaultSyncBackendError::Code::migrationRequired,
         "Direkten iCloud-Abgleich zuerst ausdrücklich für diesen lokalen Hortel aktivieren."},
    };
    // Collects each message so the size check below proves the seven texts are pairwise distinct,
    // not merely each correct.
    QSet<QString> seen;
    for (const auto& [code, text] : cases) {
        const QString message = VaultSyncBackendError(code).message();
        EXPECT_EQ(message, QString::fromUtf8(text));
        seen.insert(message);
    }
    // Seven is the number of cases listed above, so any duplicated text would shrink the set below
    // it.
    EXPECT_EQ(seen.size(), 7);
    EXPECT_EQ(VaultSyncBackendError::foreignVault(), VaultSyncBackendError::foreignVault());
    EXPECT_FALSE(VaultSyncBackendError::unconfigured() == VaultSyncBackendError::unsupported());
}

// Errors serve as set elements and map keys: equal errors hash alike by both hashes, and every case is an
// element of its own.
template <typename Error> void expectHashableByCase(const std::vector<typename Error::Code>& codes) {
    QSet<Error> qtSet;
    std::unordered_set<Error> stdSet;
    // Two rounds insert every case twice, so both sets must fold the repeats and end with exactly
    // one element per code.
    for (int round = 0; round < 2; ++round) {
        for (const auto code : codes) {
            const Error error(code);
            const Error same(code);
            // Two separately built errors of one case must hash alike under the same seed, here 7,
            // and also under std::hash.
            EXPECT_EQ(qHash(error, 7), qHash(same, 7));
            EXPECT_EQ(std::hash<Error>{}(error), std::hash<Error>{}(same));
            qtSet.insert(error);
            stdSet.insert(error);
        }
    }
    // Qt's set size is a signed count, cast here to compare with the vector's size_t.
    EXPECT_EQ(size_t(qtSet.size()), codes.size());
    EXPECT_EQ(stdSet.size(), codes.size());
    // Lookup with a freshly built error must find the stored one, which needs hashing and equality
    // to agree.
    for (const auto code : codes) {
        EXPECT_TRUE(qtSet.contains(Error(code)));
        EXPECT_TRUE(stdSet.contains(Error(code)));
    }
}

TEST(SyncErrorHashing, BackendAndClaimErrorsHashByTheirCase) {
    using Backend = VaultSyncBackendError::Code;
    expectHashableByCase<VaultSyncBackendError>(
        {Backend::unconfigured, Backend::invalidConfiguration, Backend::accountUnavailable, Backend::accountChanged,
         Backend::foreignVault, Backend::unsupported, Backend::migrationRequired});
    // Claim errors go through the same helper with their cancelled and timed-out cases.
    expectHashableByCase<VaultCloudClaimError>(
        {VaultCloudClaimError::Code::cancelled, VaultCloudClaimError::Code::timedOut});
}

} // namespace
} // namespace hortel
