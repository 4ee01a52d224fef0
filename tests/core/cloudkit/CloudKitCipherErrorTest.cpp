/*
 * Pins the German user message of each CloudKitCipherError code and checks that equality and qHash
 * follow the case alone. Eight codes share one generic message; bounds, accountUnavailable,
 * accountChanged, cancelled and missingHistory each have their own.
 */
#include "cloudkit/CloudKitCipherError.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

using Code = CloudKitCipherError::Code;

// Expected text for every code in the first test; a change to the shared message must be mirrored
// here.
const QString sharedText = QStringLiteral("Der verschlüsselte CloudKit-Abgleich konnte nicht sicher abgeschlossen "
                                          "werden. Lokale Daten bleiben erhalten.");

TEST(CloudKitCipherError, CasesWithoutTextOfTheirOwnShareOneText) {
    for (Code code : {Code::invalidRecord, Code::tokenExpired, Code::zoneMissing, Code::recordExists,
                      Code::partialFailure, Code::unavailable, Code::recordMissing, Code::nonAtomicZone})
        EXPECT_EQ(CloudKitCipherError(code).message(), sharedText) << int(code);
}

TEST(CloudKitCipherError, CasesWithTextsOfTheirOwn) {
    const struct {
        Code code;
        const char* text;
    } cases[] = {
        {Code::bounds, "Die verschlüsselten Cloud-Daten überschreiten die begrenzte Übertragungsgröße."},
        {Code::accountUnavailable,
         "Das iCloud-Konto ist vorübergehend nicht verfügbar; lokal gespeicherte Daten bleiben erhalten."},
        {Code::accountChanged, "Die iCloud-Kontozuordnung hat sich geändert. Kein Upload ohne bestätigte Zuordnung."},
        {Code::cancelled, "CloudKit-Abgleich abgebrochen; lokale Daten und ausstehende Übertragung bleiben erhalten."},
        {Code::missingHistory,
         "Die unveränderliche iCloud-Historie meldet eine unerwartete Löschung. Kein Abgleich bestätigt; lokale "
         "Daten und ausstehende Übertragungen bleiben erhalten."},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(CloudKitCipherError(entry.code).message(), QString::fromUtf8(entry.text)) << int(entry.code);
}

TEST(CloudKitCipherError, EqualsAndHashesByCase) {
    EXPECT_EQ(CloudKitCipherError::bounds(), CloudKitCipherError::bounds());
    EXPECT_NE(CloudKitCipherError::bounds(), CloudKitCipherError::invalidRecord());
    // An error hashes exactly like a fixed integer per case: 12 for missingHistory and 0 for
    // invalidRecord.
    EXPECT_EQ(qHash(CloudKitCipherError::missingHistory()), ::qHash(12));
    EXPECT_EQ(qHash(CloudKitCipherError::invalidRecord()), ::qHash(0));
}

} // namespace
} // namespace hortel
