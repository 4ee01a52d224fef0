/*
 * Tests the backend binding that pairs a CloudKit configuration with account binding bytes. It
 * covers the order and bounds of validation, byte-exact equality, and a JSON form pinned to exact
 * bytes. validationError() turns validate() into the code of the error it throws, or none.
 */
#include "sync-model/VaultSyncBackendBinding.h"

#include "foundation/Json.h"
#include "sync-model/VaultSyncBackendError.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

VaultCloudKitConfiguration sampleConfiguration() {
    return {QStringLiteral("ABCDE12345"), QStringLiteral("org.example.app"), QStringLiteral("iCloud.org.example.app"),
            VaultCloudKitConfiguration::Environment::production, QStringLiteral("VaultCipherJournalV1")};
}

std::optional<VaultSyncBackendError::Code> validationError(const VaultSyncBackendBinding& binding) {
    try {
        binding.validate();
        return std::nullopt;
    } catch (const VaultSyncBackendError& error) {
        return error.code();
    }
}

TEST(VaultSyncBackendBinding, AccountBindingLengthAndConfigurationFirst) {
    using Code = VaultSyncBackendError::Code;
    struct Case {
        qsizetype bytes;
        bool validConfiguration;
        std::optional<Code> expected;
    };
    // The account binding must be 1 to 512 bytes inclusive, and empty or 513 bytes gives
    // accountUnavailable. An invalid configuration is reported ahead of an empty binding.
    const Case cases[] = {
        {0, true, Code::accountUnavailable},
        {1, true, std::nullopt},
        {64, true, std::nullopt},
        {512, true, std::nullopt},
        {513, true, Code::accountUnavailable},
        {0, false, Code::invalidConfiguration}, // the configuration is tested first
    };
    for (const Case& c : cases) {
        VaultCloudKitConfiguration configuration = sampleConfiguration();
        if (!c.validConfiguration)
            configuration.schemaVersion = 2;
        EXPECT_EQ(validationError({configuration, QByteArray(c.bytes, 'a')}), c.expected) << c.bytes;
    }
}

TEST(VaultSyncBackendBinding, EqualityIsByteExact) {
    const VaultSyncBackendBinding lower{sampleConfiguration(), QByteArray("ab12")};
    EXPECT_EQ(lower, (VaultSyncBackendBinding{sampleConfiguration(), QByteArray("ab12")}));
    // Bytes that differ only in letter case compare unequal.
    EXPECT_FALSE(lower == (VaultSyncBackendBinding{sampleConfiguration(), QByteArray("Ab12")}));
}

TEST(VaultSyncBackendBinding, JsonFormIsFrozenAndRoundTrips) {
    const VaultSyncBackendBinding binding{sampleConfiguration(), QByteArray("0123abcd")};
    // The binding's JSON is hashed by the cloud backend: its form must never change unnoticed.
    EXPECT_EQ(json::compact(binding.toJson()),
              QByteArray(R"({"accountBinding":"MDEyM2FiY2Q=","configuration":{"bundleIdentifier":"org.example.app",)"
                         R"("containerIdentifier":"iCloud.org.example.app","environment":"production",)"
                         R"("schemaVersion":1,"teamIdentifier":"ABCDE12345","zoneName":"VaultCipherJournalV1"}})"));
    EXPECT_EQ(VaultSyncBackendBinding::fromJson(binding.toJson()), binding);

    QJsonObject withoutBinding = binding.toJson();
    withoutBinding.remove("accountBinding");
    // accountBinding is required, and a Base64 value with a trailing line break is refused.
    EXPECT_THROW(VaultSyncBackendBinding::fromJson(withoutBinding), json::DecodeError);
    QJsonObject badBase64 = binding.toJson();
    badBase64.insert("accountBinding", "MDEy\n");
    EXPECT_THROW(VaultSyncBackendBinding::fromJson(badBase64), json::DecodeError);
}

} // namespace
} // namespace hortel
