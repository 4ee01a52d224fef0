#pragma once

#include "cloudkit/CloudKitCipherClient.h"
#include "cloudkit/CloudKitCipherCompletion.h"
#include "cloudkit/CloudKitCipherError.h"
#include "cloudkit/NativeCipherRuntime.h"
#include "cloudkit/NativeCloudKitEntitlements.h"
#include "sync-model/VaultCloudKitConfiguration.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QUuid>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace hortel {

// A record as the client reads it from the cloud database: fields holds the named fields it asked for, and
// otherFields tells whether the record carries any field beyond them.
struct CloudDatabaseRecord {
    QString zoneName;
    QString recordName;
    QString recordType;
    QJsonObject fields;
    bool hasAsset = false;
    bool otherFields = false;
};

// The cloud client over the cloud database named by the configuration's container identifier (a connection
// service). Every operation first confirms the account behind the service, runs as one cancellable statement
// sequence on the client's own connection and thread, and resumes the caller on its own thread.
class NativeCloudKitCipherClient final : public CloudKitCipherClient {
public:
    // The entitlements are the build's own; tests hand in the set a build for their configuration would carry,
    // and shorter time-outs.
    explicit NativeCloudKitCipherClient(VaultCloudKitConfiguration configuration,
                                        QVariantMap entitlements = NativeCloudKitEntitlements::current(),
                                        CloudDatabaseTimeouts timeouts = {});
    ~NativeCloudKitCipherClient() override;

    QCoro::Task<QByteArray> account(SyncCancellationPtr cancellation) override;
    QCoro::Task<CloudKitCipherPage> changes(std::optional<QByteArray> after, qint64 limit, QByteArray binding,
                                            SyncCancellationPtr cancellation) override;
    QCoro::Task<CloudKitCipherRecord> fetch(QString recordID, QByteArray binding,
                                            SyncCancellationPtr cancellation) override;
    QCoro::Task<std::optional<CloudKitCipherMetadata>> bindingRecord(QByteArray binding,
                                                                     SyncCancellationPtr cancellation) override;
    QCoro::Task<> publish(QList<CloudKitCipherUpload> uploads, QString vaultID, bool includeBinding, QByteArray binding,
                          SyncCancellationPtr cancellation) override;

    // The platform's notice that the account behind the service may have changed; cancels what runs.
    void noticeAccountChange();

    // The hex SHA-256 of the configuration's shared JSON encoding, a zero byte and the user record name.
    static QByteArray accountBinding(const VaultCloudKitConfiguration& configuration, const QString& userRecordName);
    // Any error to the one the client reports.
    static CloudKitCipherError classify(std::exception_ptr error);
    // A batch's errors, nested partial failures included, to one error; bounded in depth and breadth.
    static CloudKitCipherError classifyBatch(const QList<std::exception_ptr>& errors);
    // Parses and checks one stored record; invalidRecord when it breaks the record format.
    static CloudKitCipherMetadata metadata(const CloudDatabaseRecord& record, const QString& zoneName);

    static constexpr qint64 maximumPageLimit = 64;
    static constexpr qsizetype maximumTokenBytes = 65536;
    static constexpr qsizetype maximumUploads = 32;
    // The longest name, record type or field text the client reads; the server sends one character more at most.
    static constexpr qsizetype maximumTextCharacters = 256;
    // The server schema this client speaks.
    static constexpr qint64 serverSchemaVersion = 3;

private:
    template <typename T> using Finish = std::function<void(CloudKitCipherResult<T>)>;
    template <typename T>
    using Body = std::function<void(CloudDatabaseConnection&, CloudDatabaseOperation&, const Finish<T>&)>;

    std::shared_ptr<NativeCipherRuntime> runtime();
    QCoro::Task<> gate(QByteArray binding, SyncCancellationPtr cancellation);
    // Runs body as one operation fenced by the epoch and the token: the token's error, then the epoch's, then
    // what body delivered last, then partialFailure.
    template <typename T> QCoro::Task<T> execute(QByteArray binding, SyncCancellationPtr cancellation, Body<T> body);
    template <typename R>
    QCoro::Task<R> readRecord(QString name, QByteArray binding, SyncCancellationPtr cancellation,
                              std::function<R(const CloudDatabaseRecord&, const QByteArray& asset)> transform);
    QCoro::Task<bool> probeZone(QByteArray binding, SyncCancellationPtr cancellation);
    QCoro::Task<> createZone(QByteArray binding, SyncCancellationPtr cancellation);
    QCoro::Task<> requireAtomicZone(bool allowCreate, QByteArray binding, SyncCancellationPtr cancellation);

    const VaultCloudKitConfiguration configuration_;
    const QVariantMap entitlements_;
    const CloudDatabaseTimeouts timeouts_;
    std::mutex mutex_;
    std::shared_ptr<NativeCipherRuntime> storedRuntime_;
};

template <typename T>
QCoro::Task<T> NativeCloudKitCipherClient::execute(QByteArray binding, SyncCancellationPtr cancellation, Body<T> body) {
    cancellation->check();
    const std::shared_ptr<NativeCipherRuntime> runtime = this->runtime();
    const qint64 epoch = runtime->authorizedEpoch(binding);
    const QUuid id = QUuid::createUuid();
    auto operation = std::make_shared<CloudDatabaseOperation>();
    auto completion = std::make_shared<CloudKitCipherCompletion<T>>();
    auto outcome = std::make_shared<std::optional<CloudKitCipherResult<T>>>();
    // A token cancelled already cancels the operation here, before it is handed to the worker.
    const QUuid hook = cancellation->onCancel([operation](SyncCancellationReason) { operation->cancel(); });
    runtime->add(id, operation, epoch);
    NativeCipherRuntime* const fenced = runtime.get();
    QCoro::Task<> running = runtime->perform<void>([=, body = std::move(body)](CloudDatabaseConnection& connection) {
        const Finish<T> finish = [completion](CloudKitCipherResult<T> result) {
            completion->deliver(std::move(result));
        };
        try {
            body(connection, *operation, finish);
        } catch (...) {
            finish(std::make_exception_ptr(classify(std::current_exception())));
        }
        // The completion step: once, never inside a cancel, since it runs on the worker after the body.
        std::optional<CloudKitCipherResult<T>> result = completion->end();
        if (!result)
            return;
        cancellation->removeCancelHook(hook);
        fenced->remove(id);
        if (const auto* error = std::get_if<std::exception_ptr>(&*result);
            error && classify(*error) == CloudKitCipherError::accountUnavailable())
            fenced->pause();
        try {
            cancellation->check();
            fenced->check(epoch);
        } catch (...) {
            // Made in place: a moved temporary holding the error would make GCC see the value's move on a
            // path that never runs.
            outcome->emplace(std::in_place_type<std::exception_ptr>, std::current_exception());
            return;
        }
        *outcome = std::move(*result);
    });
    co_await std::move(running);
    if (!*outcome)
        throw CloudKitCipherError::partialFailure();
    if (auto* error = std::get_if<std::exception_ptr>(&**outcome))
        std::rethrow_exception(*error);
    co_return std::move(std::get<T>(**outcome));
}

} // namespace hortel
