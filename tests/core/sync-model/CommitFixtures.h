#pragma once

#include "foundation/Base64.h"
#include "foundation/Json.h"
#include "foundation/SymmetricKey.h"
#include "model/VaultCrypto.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/SyncCommitCodec.h"
#include "sync-model/SyncPendingFile.h"

#include <QByteArray>
#include <QString>

// Hand-made commit files, for faults that seal() never produces.
namespace hortel::testing {

inline const QString commitId = QStringLiteral("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");

// The key 00 01 02 … 1f, shifted by `offset`.
inline SymmetricKey countingKey(int offset = 0) {
    QByteArray bytes(SymmetricKey::byteCount, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i + offset);
    return std::move(*SymmetricKey::fromBytes(bytes));
}

// A file whose name carries the id and the digest of its bytes, so that its name is right.
inline SyncPendingFile commitNamed(const QByteArray& bytes, const QString& id = commitId) {
    return SyncPendingFile{id + u'-' + SyncCoding::digest(bytes) + QStringLiteral(".commit"), bytes};
}

inline SyncPendingFile commitWith(const SyncCommitCodec::Header& header, const QString& nameId) {
    return commitNamed(json::compact(header.toJson()), nameId);
}

// A header whose box seals `plaintext` correctly for its vault and id.
inline SyncCommitCodec::Header sealedHeader(const QByteArray& plaintext, const SymmetricKey& key,
                                            const QString& id = commitId) {
    const QString vault = SyncCommitCodec::vaultID(key);
    const QByteArray box =
        crypto::sealBox(plaintext, key, randomData(crypto::nonceBytes), SyncCommitCodec::aad(vault, id));
    return SyncCommitCodec::Header{1, vault, id, QString::fromLatin1(base64::encode(box))};
}

inline SyncCommitCodec::Header headerOf(const SyncPendingFile& file) {
    return SyncCommitCodec::Header::fromJson(json::parseObject(file.bytes));
}

} // namespace hortel::testing
