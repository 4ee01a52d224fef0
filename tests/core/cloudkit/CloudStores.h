#pragma once

#include "cloudkit/CloudKitSyncTransport.h"
#include "cloudkit/NativeCloudKitCipherClient.h"
#include "foundation/Json.h"
#include "support/MissingProgram.h"
#include "support/TaskOutcome.h"
#include "support/ThrowawayPostgres.h"
#include "support/UnlockedStoreFixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <deque>
#include <memory>

namespace hortel::testing {

// A cloud client that tells the test as each of its operations begins, so that something can land while the
// operation is under way.
class WatchedCloudClient final : public CloudKitCipherClient {
public:
    WatchedCloudClient(std::shared_ptr<CloudKitCipherClient> client, std::function<void()> began)
        : client_(std::move(client)), began_(std::move(began)) {}

    QCoro::Task<QByteArray> account(SyncCancellationPtr cancellation) override {
        began_();
        return client_->account(std::move(cancellation));
    }
    QCoro::Task<CloudKitCipherPage> changes(std::optional<QByteArray> after, qint64 limit, QByteArray binding,
                                            SyncCancellationPtr cancellation) override {
        began_();
        return client_->changes(std::move(after), limit, std::move(binding), std::move(cancellation));
    }
    QCoro::Task<CloudKitCipherRecord> fetch(QString recordID, QByteArray binding,
                                            SyncCancellationPtr cancellation) override {
        began_();
        return client_->fetch(std::move(recordID), std::move(binding), std::move(cancellation));
    }
    QCoro::Task<std::optional<CloudKitCipherMetadata>> bindingRecord(QByteArray binding,
                                                                     SyncCancellationPtr cancellation) override {
        began_();
        return client_->bindingRecord(std::move(binding), std::move(cancellation));
    }
    QCoro::Task<> publish(QList<CloudKitCipherUpload> uploads, QString vaultID, bool includeBinding, QByteArray binding,
                          SyncCancellationPtr cancellation) override {
        began_();
        return client_->publish(std::move(uploads), std::move(vaultID), includeBinding, std::move(binding),
                                std::move(cancellation));
    }

private:
    std::shared_ptr<CloudKitCipherClient> client_;
    std::function<void()> began_;
};

// Stores of the product's cloud configuration over real vault files, each with the cloud transport the product
// builds (native clients, the build's entitlements) against the program's throwaway cluster. The product's
// connection service names the account; every test starts on a new role, an account with an empty zone.
class CloudStoresFixture : public UnlockedStoreFixture {
protected:
    struct Installation {
        QString vaultFile;
        std::unique_ptr<VaultStore> store;
        // Runs as each operation of the installation's cloud client begins; none: the product's transport as is.
        std::function<void()> began;
    };

    void SetUp() override {
        QString missing;
        server = ThrowawayPostgres::shared(&missing);
        if (!server)
            return missingProgram(missing);
        ASSERT_TRUE(temp.isValid());
        role = useNewAccount();
    }

    static const VaultProductConfiguration& product() { return VaultProductConfiguration::morvaneStarter(); }
    static QString productService() { return product().cloudKit()->containerIdentifier; }

    // Points the product's service at a new role; returns the role.
    QString useNewAccount() {
        static int counter = 0;
        static bool serviceAdded = false;
        const QString name = QStringLiteral("product_%1").arg(++counter);
        server->admin(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(name, ThrowawayPostgres::password()));
        const QString entry = server->serviceEntry(name, ThrowawayPostgres::password());
        if (std::exchange(serviceAdded, true))
            server->replaceService(productService(), entry);
        else
            server->addService(productService(), entry);
        return name;
    }

    // Opens the vault, sealed from the payload under the fixture's key, on a new installation.
    Installation& install(const VaultPayload& payload, std::function<void()> began = {}) {
        Installation& installation = installations.emplace_back();
        const QString folder = temp.path() + QStringLiteral("/mac-%1").arg(installations.size() - 1);
        QDir().mkpath(folder);
        installation.vaultFile = folder + QStringLiteral("/vault.json");
        installation.began = std::move(began);
        const QByteArray bytes = sealedVaultFile(payload);
        writeFile(installation.vaultFile, bytes);
        installation.store = storeAt(installation.vaultFile, installation.began);
        VaultStoreTestAccess::openSession(*installation.store, key, payload, bytes);
        return installation;
    }

    std::unique_ptr<VaultStore> storeAt(const QString& vaultFile, const std::function<void()>& began = {}) {
        VaultStore::Dependencies deps = dependencies();
        deps.product = product();
        deps.files = VaultFileAccess();
        deps.storageURL = vaultFile;
        deps.backupDirectory = vaultFile.left(vaultFile.lastIndexOf(u'/'));
        deps.cloudKitConfiguration = product().cloudKit();
        deps.cloudKitTransport = CloudKitSyncTransport::withPrivateTemporaryRoot();
        deps.useCloudKit = true;
        deps.automaticSync = false;
        if (began) {
            deps.cloudKitTransport = CloudKitSyncTransport::withPrivateTemporaryRoot(
                [began](const VaultCloudKitConfiguration& configuration) -> std::shared_ptr<CloudKitCipherClient> {
                    return std::make_shared<WatchedCloudClient>(
                        std::make_shared<NativeCloudKitCipherClient>(configuration), began);
                });
        }
        return std::make_unique<VaultStore>(std::move(deps));
    }

    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    static QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Runs the task to its end on the event loop, where the cloud client resumes its callers.
    template <typename T> static std::shared_ptr<TaskOutcome<T>> finish(QCoro::Task<T> task) {
        auto outcome = observe(std::move(task));
        if (!QTest::qWaitFor([&] { return outcome->done; }, 120000))
            ADD_FAILURE() << "the task never finished";
        return outcome;
    }

    static bool activate(VaultStore& store) {
        const auto outcome = finish(store.activateCloudKitSync());
        return outcome->done && !outcome->error && *outcome->value;
    }

    // One synchronisation run to its end; true when it succeeded.
    static bool synchronise(VaultStore& store) {
        const auto outcome = finish(store.synchronizeNow());
        return outcome->done && !outcome->error && succeeded(store);
    }

    static bool succeeded(const VaultStore& store) {
        return store.syncStatus().startsWith(QStringLiteral("Lokal gespeichert · "));
    }

    static QByteArray stateBytes(const VaultStore& store) {
        return store.vault().syncState ? json::compact(store.vault().syncState->toJson()) : QByteArray();
    }

    // The records of the account's zone, by name, as the server holds them.
    QString zoneRecords() const {
        return server
            ->admin(QStringLiteral("SELECT string_agg(record_name || ':' || md5(coalesce(cipher, ''::bytea)), ',' "
                                   "ORDER BY record_name) FROM hortel_cloud.records WHERE owner = '%1'")
                        .arg(role))
            .value_or(QString());
    }

    ThrowawayPostgres* server = nullptr;
    QString role;
    QTemporaryDir temp;
    std::deque<Installation> installations;
};

} // namespace hortel::testing
