#pragma once

#include "cloudkit/CloudKitCipherAsset.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace hortel {

// The name of the one record in a zone that binds the zone to its vault.
inline const QString cloudKitBindingRecordName = QStringLiteral("vault-binding-v1");

// The descriptive fields of one cloud record (a sync file or the vault's binding record), without the bytes.
// Texts compare exactly: a digest differing only in letter case is another digest.
struct CloudKitCipherMetadata {
    QString recordID;
    qint64 schema = 1;
    QString kind;
    QString vaultID;
    QString fileName;
    QString digest;

    friend bool operator==(const CloudKitCipherMetadata&, const CloudKitCipherMetadata&) = default;
};

// One fetched sync file.
struct CloudKitCipherRecord {
    CloudKitCipherMetadata metadata;
    QByteArray bytes;
};

// One page of the zone's change feed. The token is opaque to everyone but the client that made it.
struct CloudKitCipherPage {
    QList<CloudKitCipherMetadata> records;
    QList<QString> deletedRecordIDs;
    std::optional<QByteArray> token;
    bool more = false;
};

// One record to publish: copies share the one temporary file.
struct CloudKitCipherUpload {
    CloudKitCipherMetadata metadata;
    std::shared_ptr<CloudKitCipherAsset> asset;
};

} // namespace hortel
