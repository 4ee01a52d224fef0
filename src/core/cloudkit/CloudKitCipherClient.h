#pragma once

#include "cloudkit/CloudKitCipherRecords.h"
#include "sync-model/SyncCancellation.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace hortel {

// What the cloud transport needs of the private cloud database: five operations on one zone. Every operation
// that carries a binding runs only while the client's confirmed account binding equals it. Errors are
// CloudKitCipherError values, the token's cancellation error, or a configuration error.
class CloudKitCipherClient {
public:
    virtual ~CloudKitCipherClient() = default;

    // The account binding of the account behind the configuration: 64 ASCII bytes.
    virtual QCoro::Task<QByteArray> account(SyncCancellationPtr cancellation) = 0;
    // One page of changes after the token (from the beginning when absent), at most limit records.
    virtual QCoro::Task<CloudKitCipherPage> changes(std::optional<QByteArray> after, qint64 limit, QByteArray binding,
                                                    SyncCancellationPtr cancellation) = 0;
    virtual QCoro::Task<CloudKitCipherRecord> fetch(QString recordID, QByteArray binding,
                                                    SyncCancellationPtr cancellation) = 0;
    // Nothing when the zone or the binding record does not exist.
    virtual QCoro::Task<std::optional<CloudKitCipherMetadata>> bindingRecord(QByteArray binding,
                                                                             SyncCancellationPtr cancellation) = 0;
    // Saves every record or none.
    virtual QCoro::Task<> publish(QList<CloudKitCipherUpload> uploads, QString vaultID, bool includeBinding,
                                  QByteArray binding, SyncCancellationPtr cancellation) = 0;
};

} // namespace hortel
