#include "FuzzCheck.h"

#include "foundation/Json.h"
#include "foundation/MessageError.h"
#include "foundation/SymmetricKey.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/VaultSyncError.h"

#include <QJsonObject>

using namespace hortel;
using fuzz::require;

namespace {

// A fixed key, so that seed files sealed under it reach past the header's vault check.
const SymmetricKey& fixedKey() {
    static const SymmetricKey key = *SymmetricKey::fromBytes(QByteArray(SymmetricKey::byteCount, '\x5a'));
    return key;
}

// The name rules: a name that passes maps to a canonical name, which is its own canonical form.
void checkName(const QString& name) {
    QString canonical;
    try {
        canonical = SyncCommitCodec::canonicalName(name);
    } catch (const VaultSyncError& error) {
        require(error == VaultSyncError::invalid(), "a name is refused only as invalid");
        return;
    }
    try {
        require(SyncCommitCodec::canonicalName(canonical) == canonical, "a canonical name is its own canonical form");
    } catch (const VaultSyncError&) {
        fuzz::finding("a canonical name is refused");
    }
}

// The id a commit file's name must begin with: the header's own, where it has one of the right length.
QString commitId(const QByteArray& bytes) {
    QString id = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3");
    try {
        const QString found = json::requireString(json::parseObject(bytes), QStringLiteral("id"));
        if (found.size() == id.size())
            id = found;
    } catch (const json::DecodeError&) {
    }
    return id;
}

} // namespace

// Commit and bootstrap files as they arrive from a sync folder: the first byte chooses whether the rest is a file
// name or a file's bytes. Bytes are named after their digest, as a peer would name them, and opened with the fixed
// key: the name and size checks, the header and the base64 box are read before the cipher refuses. Only the
// codec's own errors may leave it; a file that opens re-seals to a file that opens to the same state.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const QByteArray rest = fuzz::bytesOf(data + 1, size - 1);
    if (data[0] & 1) {
        checkName(QString::fromUtf8(rest));
        return 0;
    }
    const QString digest = SyncCoding::digest(rest);
    const QString name = data[0] & 2 ? QStringLiteral("bootstrap-") + digest + QStringLiteral(".json")
                                     : commitId(rest) + u'-' + digest + QStringLiteral(".commit");
    const SyncPendingFile file{name, rest};
    VaultSyncState state;
    try {
        state = SyncCommitCodec::open(file, fixedKey());
    } catch (const MessageError&) {
        return 0;
    } catch (const json::DecodeError&) {
        return 0;
    }
    const SyncPendingFile resealed = SyncCommitCodec::seal(state, fixedKey());
    SyncCommitCodec::validateName(resealed);
    require(SyncCommitCodec::open(resealed, fixedKey()) == state, "a re-sealed commit opens to the same state");
    return 0;
}
