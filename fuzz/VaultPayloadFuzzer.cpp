#include "FuzzCheck.h"

#include "foundation/Json.h"
#include "foundation/MessageError.h"
#include "model/VaultPayload.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultSyncError.h"

using namespace hortel;
using fuzz::require;

namespace {

// What the store checks of a payload it opened before it works with it.
bool passesChecks(const VaultPayload& payload) {
    try {
        if (payload.syncState)
            payload.syncState->validate();
        SyncCommitCodec::validateOutbox(payload.syncOutbox.value_or(QList<SyncPendingFile>()));
        if (payload.cloudKitSync)
            payload.cloudKitSync->validate();
        return true;
    } catch (const MessageError&) {
        return false;
    } catch (const json::DecodeError&) {
        return false;
    }
}

} // namespace

// The decrypted payload: a payload that reads and passes the store's checks is sealed again as the sorted
// encoding, which reads back and is written again byte for byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VaultPayload payload;
    try {
        payload = VaultPayload::fromJson(json::parseObject(fuzz::bytesOf(data, size)));
    } catch (const json::DecodeError&) {
        return 0;
    }
    if (!passesChecks(payload))
        return 0;

    QByteArray sealed;
    try {
        sealed = payload.encodedForSealing();
    } catch (const VaultSyncError&) {
        fuzz::finding("a payload that passed the checks cannot be sealed");
    }
    require(sealed == json::compact(payload.toJson()), "the direct writer gives the sorted encoding");
    VaultPayload again;
    try {
        again = VaultPayload::fromJson(json::parseObject(sealed));
    } catch (const json::DecodeError&) {
        fuzz::finding("a sealed payload does not read back");
    }
    require(passesChecks(again), "a sealed payload passes the checks again");
    require(again.encodedForSealing() == sealed, "a sealed payload is written again byte for byte");
    return 0;
}
