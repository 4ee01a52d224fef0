/*
 * Sets up a cloud transport whose client factory records every configuration it is asked for in
 * madeFor and returns the one scripted client, so a test scripts the zone through client and sees
 * what the transport built. The request helpers fill in the fixture's configuration, vault and
 * token, and the exchange and discover helpers pass each transport call to finished.
 */
#pragma once

#include "core/cloudkit/ScriptedCloudKitClient.h"
#include "core/folder-transport/FolderTransportSupport.h"
#include "core/model/ErrorExpectations.h"
#include "support/InlineBackgroundExecutor.h"

#include "cloudkit/CloudKitExchangeCheckpoint.h"
#include "cloudkit/CloudKitSyncTransport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hortel::testing {

// The cloud transport over a scripted client, in a temporary root of its own. Fetched files are checked on the
// calling thread, so that every call finishes at once.
class CloudKitTransportFixture : public ::testing::Test {
protected:
    explicit CloudKitTransportFixture(CloudKitSyncTransport::Limits limits = {})
        : transport(
              [this](const VaultCloudKitConfiguration& configuration) {
                  madeFor.append(configuration);
                  // Each call hands out the same scripted object, so records stored through client
                  // are seen by every client the transport makes.
                  return std::shared_ptr<CloudKitCipherClient>(client);
              },
              temp.path(), limits, std::make_shared<InlineBackgroundExecutor>()) {}

    SyncAccessRequest access(std::optional<QByteArray> expected) const {
        return SyncAccessRequest(VaultCloudKitSyncAccess{configuration, std::move(expected)}, token);
    }
    // By default the expected binding is the scripted account's own, so the access matches the
    // account unless a test passes another.
    SyncAccessRequest access() const { return access(client->accountBinding); }

    SyncExchangeRequest request(QList<SyncPendingFile> pending = {}, std::optional<QByteArray> checkpoint = {}) const {
        return SyncExchangeRequest{access(), vault, std::move(pending), {}, std::move(checkpoint)};
    }

    SyncExchangeResult exchange(SyncExchangeRequest exchangeRequest) {
        return finished(transport.exchange(std::move(exchangeRequest)));
    }
    SyncExchangeResult exchange(QList<SyncPendingFile> pending = {}, std::optional<QByteArray> checkpoint = {}) {
        return exchange(request(std::move(pending), std::move(checkpoint)));
    }
    SyncDiscovery discover(std::optional<QByteArray> expected = std::nullopt) {
        return finished(transport.discover(access(std::move(expected))));
    }

    // Expects the call to fail with exactly this error.
    template <typename Error, typename Call> static void expectFailure(Call&& call, const Error& expected) {
        expectError([&] { call(); }, expected);
    }

    // The token a checkpoint carries.
    std::optional<QByteArray> tokenOf(const std::optional<QByteArray>& checkpoint) const {
        // The checkpoint must be present: value() throws std::bad_optional_access on nullopt.
        return CloudKitExchangeCheckpoint::decode(checkpoint.value()).token;
    }

    // A vault in the zone: the binding record, its bootstrap file and a first commit.
    void storeVault(const QString& id) {
        client->store(id, cloudBootstrap(), true);
        client->store(id, cloudCommit(id));
    }

    QStringList temporaryEntries() const {
        // Hidden entries are listed too, so a dot file the transport leaves in its root still
        // shows.
        return QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    static QStringList namesOf(const QList<SyncPendingFile>& files) {
        QStringList names;
        for (const SyncPendingFile& file : files)
            names << file.name;
        return names;
    }

    QTemporaryDir temp;
    std::shared_ptr<ScriptedCloudKitClient> client = std::make_shared<ScriptedCloudKitClient>();
    QList<VaultCloudKitConfiguration> madeFor;
    VaultCloudKitConfiguration configuration = testCloudConfiguration();
    // A 64-character vault identifier made of 'a' only.
    QString vault = QString(64, u'a');
    SyncCancellationPtr token = SyncCancellation::make();
    // Declared last on purpose: members are built in declaration order, so temp, client and
    // madeFor already exist when the constructor passes temp.path() and the lambda that uses this.
    CloudKitSyncTransport transport;
};

} // namespace hortel::testing
