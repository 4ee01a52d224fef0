/*
 * Checks that string fields of the configuration records compare by canonical equivalence. For
 * each listed field, a record holding the precomposed text must equal one holding the decomposed
 * text. Where the record type has std::hash, both hashes must agree as well. A look-alike without
 * the diaeresis must still differ. fieldCase hides each record type behind a closure, so one loop
 * covers every field.
 */
#include "config/VaultLegacyNames.h"
#include "config/VaultProductConfiguration.h"
#include "sync-model/VaultCloudKitConfiguration.h"
#include "sync-model/VaultSyncBackendBinding.h"

#include <QHash>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace hortel {
namespace {

using Branding = VaultProductConfiguration::Branding;

// One text in its composed and decomposed forms, and a text that only looks alike.
const QString composed = QStringLiteral("Z\u00FCrich");
// A plain u followed by a combining diaeresis: the same text as `composed` with one more code
// unit.
const QString decomposed = QStringLiteral("Zu\u0308rich");
const QString other = QStringLiteral("Zurich");

// Holds one comparison's outcome: equality, and whether the hashes agree.
struct Comparison {
    bool equal = false;
    // Where the record is hashed, whether both hashes agree; true otherwise.
    bool hashesAlike = true;
};

struct FieldCase {
    const char* field;
    // Compares a record holding the first text in the field with one holding the second.
    std::function<Comparison(const QString&, const QString&)> compare;
};

template <typename Record>
FieldCase fieldCase(const char* field, Record base, std::function<void(Record&, const QString&)> set) {
    // Each side starts from a copy of `base` and differs only in the one field set.
    return {field, [base, set](const QString& first, const QString& second) {
                Record a = base;
                Record b = base;
                set(a, first);
                set(b, second);
                Comparison comparison{.equal = a == b};
                // This branch is compiled only for types with a std::hash specialization. Such
                // types must also support qHash. The seed 11 is passed to both qHash calls, so the
                // results are comparable.
                if constexpr (requires { std::hash<Record>{}(a); })
                    comparison.hashesAlike =
                        qHash(a, 11) == qHash(b, 11) && std::hash<Record>{}(a) == std::hash<Record>{}(b);
                return comparison;
            }};
}

VaultCloudKitConfiguration cloudKit() {
    // Only five values are given, so any later member keeps its default.
    return {QStringLiteral("ABCDE12345"), QStringLiteral("org.example.app"), QStringLiteral("iCloud.org.example.app"),
            VaultCloudKitConfiguration::Environment::production, QStringLiteral("VaultCipherJournalV1")};
}

std::vector<FieldCase> fieldCases() {
    using CloudKit = VaultCloudKitConfiguration;
    using Binding = VaultSyncBackendBinding;
    // The binding pairs the CloudKit configuration with 64 bytes of 'a'. Its case checks the
    // nested zone name.
    const Binding binding{cloudKit(), QByteArray(64, 'a')};
    const VaultLegacyNames names = VaultLegacyNames::morvane();
    const Branding branding = Branding::morvane();
    return {
        fieldCase<CloudKit>("cloudKit.teamIdentifier", cloudKit(),
                            [](CloudKit& c, const QString& t) { c.teamIdentifier = t; }),
        fieldCase<CloudKit>("cloudKit.bundleIdentifier", cloudKit(),
                            [](CloudKit& c, const QString& t) { c.bundleIdentifier = t; }),
        fieldCase<CloudKit>("cloudKit.containerIdentifier", cloudKit(),
                            [](CloudKit& c, const QString& t) { c.containerIdentifier = t; }),
        fieldCase<CloudKit>("cloudKit.zoneName", cloudKit(), [](CloudKit& c, const QString& t) { c.zoneName = t; }),
        fieldCase<Binding>("binding.configuration.zoneName", binding,
                           [](Binding& b, const QString& t) { b.configuration.zoneName = t; }),
        fieldCase<VaultLegacyNames>("legacyNames.current", names,
                                    [](VaultLegacyNames& n, const QString& t) { n.current = t; }),
        fieldCase<VaultLegacyNames>("legacyNames.syncDirectory", names,
                                    [](VaultLegacyNames& n, const QString& t) { n.syncDirectory = t; }),
        fieldCase<VaultLegacyNames>("legacyNames.exportFile", names,
                                    [](VaultLegacyNames& n, const QString& t) { n.exportFile = t; }),
        fieldCase<VaultLegacyNames>("legacyNames.rescuePrefix", names,
                                    [](VaultLegacyNames& n, const QString& t) { n.rescuePrefix = t; }),
        fieldCase<VaultLegacyNames>("legacyNames.snapshotPrefix", names,
                                    [](VaultLegacyNames& n, const QString& t) { n.snapshotPrefix = t; }),
        fieldCase<Branding>("branding.displayName", branding, [](Branding& b, const QString& t) { b.displayName = t; }),
        fieldCase<Branding>("branding.shortName", branding, [](Branding& b, const QString& t) { b.shortName = t; }),
        fieldCase<Branding>("branding.logoSymbol", branding, [](Branding& b, const QString& t) { b.logoSymbol = t; }),
        fieldCase<Branding>("branding.logoAsset", branding, [](Branding& b, const QString& t) { b.logoAsset = t; }),
        fieldCase<Branding>("branding.accent", branding, [](Branding& b, const QString& t) { b.accent = t; }),
        fieldCase<Branding>("branding.lightAccent", branding, [](Branding& b, const QString& t) { b.lightAccent = t; }),
        fieldCase<Branding>("branding.darkAccent", branding, [](Branding& b, const QString& t) { b.darkAccent = t; }),
    };
}

TEST(ConfigurationTextEquality, CanonicallyEquivalentTextsAreEqualAndHashAlike) {
    // Guards the premise: if the two forms were identical code units, the equality checks would
    // prove nothing.
    ASSERT_NE(composed, decomposed); // different code units
    for (const FieldCase& c : fieldCases()) {
        const Comparison equivalent = c.compare(composed, decomposed);
        EXPECT_TRUE(equivalent.equal) << c.field;
        EXPECT_TRUE(equivalent.hashesAlike) << c.field;
        // Equivalence does not drop diacritics: "Zurich" stays distinct.
        EXPECT_FALSE(c.compare(composed, other).equal) << c.field;
    }
}

TEST(ConfigurationTextEquality, ProductConfigurationsFollowTheirBranding) {
    // isolatedDemo configurations built from either form of the text compare equal.
    EXPECT_EQ(VaultProductConfiguration::isolatedDemo(maker::demoIdentifier(), composed),
              VaultProductConfiguration::isolatedDemo(maker::demoIdentifier(), decomposed));
    EXPECT_NE(VaultProductConfiguration::isolatedDemo(maker::demoIdentifier(), composed),
              VaultProductConfiguration::isolatedDemo(maker::demoIdentifier(), other));
}

TEST(ConfigurationTextEquality, AbsentLogoAssetEqualsOnlyAnAbsentOne) {
    Branding withAsset = Branding::morvane();
    // Despite its name, `withAsset` has its logoAsset cleared, which makes it unequal to
    // morvane()'s branding.
    withAsset.logoAsset = QString();
    EXPECT_NE(withAsset, Branding::morvane());
    EXPECT_EQ(Branding::morvane(), Branding::morvane());
}

} // namespace
} // namespace hortel
