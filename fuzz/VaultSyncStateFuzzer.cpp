#include "FuzzCheck.h"

#include "foundation/Json.h"
#include "sync-model/VaultSyncError.h"
#include "sync-model/VaultSyncState.h"

using namespace hortel;
using fuzz::require;

// The revision state, as a commit file's plaintext and the payload carry it: a state that reads and validates is
// written as its sorted encoding, which reads back as the same valid state. Validation with a cache of checked
// revisions agrees, the state absorbs itself, and its projection can be taken.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VaultSyncState state;
    try {
        state = VaultSyncState::fromJson(json::parseObject(fuzz::bytesOf(data, size)));
        state.validate();
    } catch (const json::DecodeError&) {
        return 0;
    } catch (const VaultSyncError&) {
        return 0;
    }

    json::CompactWriter writer;
    state.writeJson(writer);
    require(writer.bytes() == json::compact(state.toJson()), "the direct writer gives the sorted encoding");
    VaultSyncState again;
    try {
        again = VaultSyncState::fromJson(json::parseObject(writer.bytes()));
        again.validate();
    } catch (const json::DecodeError&) {
        fuzz::finding("a valid state, written, does not read back");
    } catch (const VaultSyncError&) {
        fuzz::finding("a valid state, written and read back, is no longer valid");
    }
    require(again == state, "a valid state reads back as itself");

    VaultSyncState::CheckedRevisions checked;
    state.validate(checked);
    state.validate(checked);
    require(state.absorbs(again), "a valid state absorbs its own copy");
    require(state.merging(again) == state, "merging a state with its own copy changes nothing");
    state.projection();
    return 0;
}
