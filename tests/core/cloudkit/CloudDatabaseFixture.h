#pragma once

#include "cloudkit/CloudKitCipherError.h"
#include "cloudkit/NativeCloudKitCipherClient.h"
#include "core/cloudkit/CloudStartupCut.h"
#include "support/CloudTestSupport.h"
#include "support/LoopbackTcpServer.h"
#include "support/MissingProgram.h"
#include "support/TaskOutcome.h"
#include "support/ThrowawayPostgres.h"
#include "sync-model/SyncCoding.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace hortel {

// A server that speaks no TLS and asks for the password in clear, as a fake one on the way might: it declines
// the requests for TLS and GSS encryption and answers the startup message with a request for the password as
// it is.
inline LoopbackTcpServer::Script plainPasswordPrompt() {
    return [](const QByteArray& received) {
        constexpr quint32 tlsRequest = 80877103;
        constexpr quint32 gssRequest = 80877104;
        QByteArray answer;
        qsizetype at = 0;
        while (at + 8 <= received.size()) {
            const auto length = qFromBigEndian<quint32>(received.constData() + at);
            const auto code = qFromBigEndian<quint32>(received.constData() + at + 4);
            if (length < 8 || at + qsizetype(length) > received.size())
                break;
            at += qsizetype(length);
            if (code == tlsRequest || code == gssRequest) {
                answer += 'N';
                continue;
            }
            answer += QByteArray("R\0\0\0\x08\0\0\0\x03", 9);
            break;
        }
        return answer;
    };
}

// Tests against the program's throwaway cluster: accounts are new roles with their own connection services,
// clients are real clients, files are sealed sync files as far as the cloud database can tell.
class CloudDatabaseTest : public ::testing::Test {
protected:
    struct Account {
        QString role;
        VaultCloudKitConfiguration configuration;
    };

    void SetUp() override {
        QString missing;
        server = ThrowawayPostgres::shared(&missing);
        if (!server)
            return testing::missingProgram(missing);
    }

    // A new role and service; its configuration names the service and the zone.
    Account newAccount(const QString& zone = QStringLiteral("VaultCipherJournalV1"),
                       const QString& database = ThrowawayPostgres::databaseName()) {
        static int counter = 0;
        const QString role = QStringLiteral("user_%1").arg(++counter);
        const QString service = server->addAccount(role, database);
        return Account{role, configurationFor(service, zone)};
    }

    static VaultCloudKitConfiguration configurationFor(const QString& service, const QString& zone) {
        return cloudTestConfiguration(service, zone);
    }
    static QVariantMap entitlementsFor(const VaultCloudKitConfiguration& configuration) {
        return cloudTestEntitlements(configuration);
    }

    static std::unique_ptr<NativeCloudKitCipherClient> clientFor(const VaultCloudKitConfiguration& configuration,
                                                                 CloudDatabaseTimeouts timeouts = {}) {
        return std::make_unique<NativeCloudKitCipherClient>(configuration, entitlementsFor(configuration), timeouts);
    }

    // Runs the event loop until the task has finished (the client resumes its callers there), for at most
    // within.
    template <typename T>
    static void finish(const std::shared_ptr<TaskOutcome<T>>& outcome,
                       std::chrono::milliseconds within = std::chrono::minutes(2)) {
        if (!QTest::qWaitFor([&] { return outcome->done; }, int(within.count())))
            throw std::runtime_error("the task never finished");
        if (outcome->error)
            std::rethrow_exception(outcome->error);
    }
    template <typename T> static T await(QCoro::Task<T> task) {
        const auto outcome = observe(std::move(task));
        finish(outcome);
        if constexpr (!std::is_void_v<T>)
            return std::move(*outcome->value);
    }

    // The client's error the task fails with; a test failure when it succeeds or fails otherwise.
    template <typename T>
    static std::optional<CloudKitCipherError> failureOf(QCoro::Task<T> task,
                                                        std::chrono::milliseconds within = std::chrono::minutes(2)) {
        return failureOf(observe(std::move(task)), within);
    }
    template <typename T>
    static std::optional<CloudKitCipherError> failureOf(const std::shared_ptr<TaskOutcome<T>>& outcome,
                                                        std::chrono::milliseconds within = std::chrono::minutes(2)) {
        try {
            finish(outcome, within);
        } catch (const CloudKitCipherError& error) {
            return error;
        } catch (const std::exception& error) {
            ADD_FAILURE() << "another error: " << error.what();
            return std::nullopt;
        }
        ADD_FAILURE() << "no error";
        return std::nullopt;
    }

    static SyncCancellationPtr token() { return SyncCancellation::make(); }

    CloudKitCipherUpload upload(const QString& vault, const QByteArray& bytes, bool bootstrap = false) {
        return cloudTestUpload(vault, bytes, bootstrap, assets.path());
    }

    // A vault's first batch: its bootstrap file and one commit.
    QList<CloudKitCipherUpload> firstBatch(const QString& vault) {
        return {upload(vault, QByteArray("bootstrap of ") + vault.toLatin1(), true),
                upload(vault, QByteArray("first commit of ") + vault.toLatin1())};
    }

    static QString vaultID(char digit = 'a') { return QString(64, QLatin1Char(digit)); }

    // Starts the vault's first publish by client and returns once its statement waits on a lock that another
    // session holds on the records table, as a long query would.
    std::shared_ptr<TaskOutcome<void>> publishWhileHeld(NativeCloudKitCipherClient& client, const QString& role,
                                                        const QByteArray& binding,
                                                        const SyncCancellationPtr& cancellation) {
        server->holdInBackground(QStringLiteral("LOCK TABLE hortel_cloud.records IN EXCLUSIVE MODE"));
        auto outcome = observe(client.publish(firstBatch(vaultID()), vaultID(), true, binding, cancellation));
        EXPECT_TRUE(server->waitsOnLock(role));
        EXPECT_FALSE(outcome->done);
        return outcome;
    }

    ThrowawayPostgres* server = nullptr;
    QTemporaryDir assets;
};

// Alice, signed in: her account, her client and the binding it confirmed.
class SignedInCloudDatabaseTest : public CloudDatabaseTest {
protected:
    void SetUp() override {
        CloudDatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        alice = newAccount();
        client = clientFor(alice.configuration);
        binding = await(client->account(token()));
    }

    Account alice;
    std::unique_ptr<NativeCloudKitCipherClient> client;
    QByteArray binding;
};

} // namespace hortel
