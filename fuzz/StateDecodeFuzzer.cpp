#include "FuzzCheck.h"

#include "foundation/CompactReader.h"
#include "foundation/Json.h"
#include "sync-model/VaultSyncState.h"

#include <exception>
#include <optional>

using namespace hortel;
using fuzz::require;

namespace {

QByteArray encoded(const VaultSyncState& state) {
    json::CompactWriter writer;
    state.writeJson(writer);
    return writer.bytes();
}

} // namespace

// A received commit's plaintext, read both ways. The direct reader takes the bytes exactly when they are the
// writer's encoding of what the general path reads, and then reads the same state, to the byte. decode() itself
// checks every direct result against the general path in this (debug) build and stops on a difference.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::bytesOf(data, size);
    std::optional<VaultSyncState> direct;
    try {
        json::CompactReader reader(bytes);
        direct = VaultSyncState::readJson(reader);
        reader.finish();
    } catch (const json::NotCanonical&) {
        direct.reset();
    }

    std::optional<VaultSyncState> general;
    try {
        general = VaultSyncState::fromJson(json::parseObject(bytes));
    } catch (const json::DecodeError&) {
    }

    if (direct) {
        require(general.has_value(), "the direct reader reads what the general path refuses");
        require(*direct == *general && encoded(*direct) == encoded(*general), "the two paths read different states");
    }
    // An entry without a date reads as of the moment of reading; it is never the writer's encoding.
    if (general && encoded(*general) == bytes)
        require(direct.has_value(), "the direct reader refuses the writer's own encoding");

    try {
        VaultSyncState::decode(bytes);
    } catch (const json::DecodeError&) {
        require(!direct, "decode() fails where the direct reader reads");
    }
    return 0;
}
