/*
 * Fuzzes the vault envelope decoder. Any input either decodes or fails with the backup error, and
 * nothing else. An envelope that decodes must pass validation. It is then written in pretty and in
 * compact JSON, and each form is read back through the same decoder. The reread envelope must
 * match the original field by field and give the same bytes again. The helpers compare the stored
 * fields and turn a failed reread into a finding.
 */
#include "FuzzCheck.h"

#include "foundation/Json.h"
#include "model/HortelError.h"
#include "model/VaultEnvelope.h"
#include "model/VaultEnvelopeValidation.h"

using namespace hortel;
using fuzz::require;

namespace {

// Equality over the stored fields; the wrapped vault key and the payload are compared through
// their combined bytes.
bool sameFields(const VaultEnvelope& a, const VaultEnvelope& b) {
    return a.format() == b.format() && a.salt() == b.salt() && a.iterations() == b.iterations() &&
           a.wrappedVaultKey().combined == b.wrappedVaultKey().combined &&
           a.payload().combined == b.payload().combined && a.exportedAt() == b.exportedAt() &&
           a.modifiedAt() == b.modifiedAt();
}

VaultEnvelope reread(const QByteArray& bytes) {
    // A HortelError here comes from text this fuzzer wrote from an accepted envelope, so it is
    // reported as a finding and not treated as a rejected input.
    try {
        return VaultEnvelopeValidation::decode(bytes);
    } catch (const HortelError&) {
        fuzz::finding("an accepted envelope, written again, does not read");
    }
}

} // namespace

// Every file passes or fails as invalidBackup; an accepted envelope passes validation and, written in either form,
// reads back as the same envelope and writes the same bytes again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<VaultEnvelope> envelope;
    try {
        envelope = VaultEnvelopeValidation::decode(fuzz::bytesOf(data, size));
    } catch (const HortelError& error) {
        require(error == HortelError::invalidBackup(), "decoding fails only as invalidBackup");
        return 0;
    }
    // Validation is not wrapped in a try, so any error it throws escapes the entry point and
    // counts as a failure.
    VaultEnvelopeValidation::validate(*envelope);

    const QByteArray pretty = envelope->toPrettyJson();
    require(pretty == json::pretty(envelope->toJson()), "the direct writer gives Qt's indented form");
    const VaultEnvelope fromPretty = reread(pretty);
    require(sameFields(fromPretty, *envelope), "the pretty form reads back as the same envelope");
    require(fromPretty.toPrettyJson() == pretty, "the pretty form is written again byte for byte");

    // The compact form comes from the generic JSON object; the check below requires the reread
    // envelope to produce exactly these bytes.
    const QByteArray compact = json::compact(envelope->toJson());
    const VaultEnvelope fromCompact = reread(compact);
    require(sameFields(fromCompact, *envelope), "the compact form reads back as the same envelope");
    require(json::compact(fromCompact.toJson()) == compact, "the compact form is written again byte for byte");
    return 0;
}
