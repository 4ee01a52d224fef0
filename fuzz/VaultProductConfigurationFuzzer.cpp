/*
 * Fuzzes the product configuration manifest. Bytes are first decoded without an expected
 * identifier. A configuration that decodes is written as compact JSON and decoded again, this time
 * bound to its own bundle identifier. It must write identical bytes, and the loader then runs on
 * those bytes.
 */
#include "FuzzCheck.h"

#include "config/VaultProductConfiguration.h"
#include "config/VaultProductConfigurationError.h"
#include "foundation/Json.h"
#include "sync-model/VaultSyncBackendError.h"

using namespace hortel;
using fuzz::require;

namespace {

// Maps the three decode failures to an empty result; any other exception escapes and is a failure.
std::optional<VaultProductConfiguration> read(const QByteArray& bytes, const std::optional<QString>& identifier) {
    try {
        return VaultProductConfiguration::decode(bytes, identifier);
    } catch (const VaultProductConfigurationError&) {
    } catch (const VaultSyncBackendError&) {
    } catch (const json::DecodeError&) {
    }
    return std::nullopt;
}

} // namespace

// The manifest: a configuration that reads is written as JSON that reads back, bound to its own identifier, as
// the same configuration.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<VaultProductConfiguration> configuration = read(fuzz::bytesOf(data, size), std::nullopt);
    if (!configuration)
        return 0;
    const QByteArray written = json::compact(configuration->toJson());
    // Passes the identifier the first read produced, so a configuration must also decode when
    // bound to itself.
    const std::optional<VaultProductConfiguration> again = read(written, configuration->bundleIdentifier());
    require(again.has_value(), "a configuration that read, written again, reads");
    require(json::compact(again->toJson()) == written, "a configuration is written again byte for byte");
    // load may refuse with its configuration error without a finding; other exceptions escape.
    try {
        VaultProductConfiguration::load(written, configuration->bundleIdentifier());
    } catch (const VaultProductConfigurationError&) {
    }
    return 0;
}
