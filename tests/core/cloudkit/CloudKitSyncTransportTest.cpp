/*
 * Checks the CloudKit transport's static rules on their own: record ids, access requests, one
 * client per configuration, account binding, metadata of zone records, and files fetched from the
 * zone. Most cases build CloudKitCipherMetadata the way the zone lists a stored file, break one
 * field, and expect invalidRecord from validate or validatedFile. The fixture's scripted client
 * log and factory log show which calls reached a client.
 */
#include "core/cloudkit/CloudKitTransportFixture.h"

#include "model/HortelError.h"
#include "sync-model/VaultSyncBackendError.h"
#include "sync-model/VaultSyncError.h"

namespace hortel::testing {
namespace {

using Transport = CloudKitSyncTransport;

class CloudKitSyncTransportTest : public CloudKitTransportFixture {
protected:
    // A stored file's metadata as the zone lists it.
    CloudKitCipherMetadata metadataOf(const SyncPendingFile& file, const QString& id) const {
        // Schema 1, a kind taken from the bootstrap- prefix, the given vault id, the file name and
        // the digest of the bytes: the metadata of a valid record of this file.
        return CloudKitCipherMetadata{Transport::recordID(id, file.name),
                                      1,
                                      file.name.startsWith(QStringLiteral("bootstrap-")) ? QStringLiteral("bootstrap")
                                                                                         : QStringLiteral("commit"),
                                      id,
                                      file.name,
                                      SyncCoding::digest(file.bytes)};
    }
};

TEST_F(CloudKitSyncTransportTest, RecordNamesCarryTheVaultAndTheDigestOfTheFileName) {
    const QString name = Transport::recordID(QString(64, u'a'), QStringLiteral("x"));
    // The id is v1-, the 64-character vault, a dash and the digest of the file name. Since 3 + 64
    // + 1 + 64 = 132, the digest is 64 characters long.
    EXPECT_EQ(name, QStringLiteral("v1-") + QString(64, u'a') + u'-' + SyncCoding::digest("x"));
    EXPECT_EQ(name.size(), 132);
}

TEST_F(CloudKitSyncTransportTest, AccessWantsAValidCloudRequestWithALiveToken) {
    const SyncAccessRequest folder(temp.path(), std::nullopt, std::nullopt, token);
    // The transport does not serve a folder request.
    expectError([&] { Transport::access(folder); }, VaultSyncBackendError::unsupported());
    VaultCloudKitConfiguration broken = configuration;
    broken.zoneName.clear();
    expectError(
        [&] {
            // A configuration without a zone name is rejected.
            Transport::access(SyncAccessRequest(VaultCloudKitSyncAccess{broken, {}}, token));
        },
        VaultSyncBackendError::invalidConfiguration());
    EXPECT_EQ(Transport::access(access()).configuration, configuration);
    token->cancel();
    // After cancellation the same folder request is stale rather than unsupported, so the token is
    // checked before the request's kind.
    expectError([&] { Transport::access(folder); }, VaultSyncError::stale());
    // None of these access calls reached the client.
    EXPECT_TRUE(client->log.isEmpty());
}

TEST_F(CloudKitSyncTransportTest, OneClientPerConfigurationMadeOnFirstUse) {
    // madeFor logs every configuration the factory was asked for; an equal configuration reuses
    // its client.
    const auto first = transport.client(configuration);
    EXPECT_EQ(transport.client(configuration), first);
    EXPECT_EQ(madeFor.size(), 1);
    VaultCloudKitConfiguration otherZone = configuration;
    otherZone.zoneName = QStringLiteral("Other");
    transport.client(otherZone);
    transport.client(otherZone);
    ASSERT_EQ(madeFor.size(), 2);
    EXPECT_EQ(madeFor[1], otherZone);
}

TEST_F(CloudKitSyncTransportTest, TheBindingIsCheckedAgainstTheExpectedAccount) {
    // expected is the account binding the access remembers; nullopt accepts whatever account the
    // client reports.
    const auto bindingFor = [&](std::optional<QByteArray> expected) {
        return finished(Transport::binding(VaultCloudKitSyncAccess{configuration, std::move(expected)}, client, token));
    };
    const VaultSyncBackendBinding any = bindingFor(std::nullopt);
    EXPECT_EQ(any, (VaultSyncBackendBinding{configuration, client->accountBinding}));
    EXPECT_EQ(bindingFor(client->accountBinding), any);
    // A remembered binding that differs from the client's is an account change.
    expectError([&] { bindingFor(QByteArray(64, 'c')); }, VaultSyncBackendError::accountChanged());
    // An empty binding from the client means no account. An error from the account call itself
    // passes through unchanged.
    client->accountBinding.clear();
    expectError([&] { bindingFor(std::nullopt); }, VaultSyncBackendError::accountUnavailable());
    client->accountError = CloudKitCipherError::accountUnavailable();
    expectError([&] { bindingFor(std::nullopt); }, CloudKitCipherError::accountUnavailable());
}

TEST_F(CloudKitSyncTransportTest, RecordRules) {
    const SyncPendingFile commit = cloudCommit(vault);
    const SyncPendingFile bootstrap = cloudBootstrap();
    // A valid binding record: the fixed binding record id, schema 1, kind binding, the vault, and
    // the bootstrap file's name and digest.
    const CloudKitCipherMetadata binding{
        Transport::bindingRecordID,         1, QStringLiteral("binding"), vault, bootstrap.name,
        SyncCoding::digest(bootstrap.bytes)};
    struct Case {
        const char* name;
        CloudKitCipherMetadata metadata;
        std::function<void(CloudKitCipherMetadata&)> change;
        bool valid;
    };
    // Upper-cases the first hex letter a to f, so the value differs from the valid one only in
    // case.
    const auto upper = [](QString text) {
        const qsizetype at = text.indexOf(QRegularExpression(QStringLiteral("[a-f]")));
        text[at] = text[at].toUpper();
        return text;
    };
    // Each altered case breaks one field of a valid record; only the three unchanged records pass.
    const Case cases[] = {
        {"binding record", binding, {}, true},
        {"binding record of schema 2", binding, [](auto& m) { m.schema = 2; }, false},
        {"binding record under another name", binding, [](auto& m) { m.recordID = QStringLiteral("binding"); }, false},
        {"binding record naming another file", binding,
         [](auto& m) { m.fileName = QStringLiteral("bootstrap-") + QString(64, u'0') + QStringLiteral(".json"); },
         false},
        {"binding record with an upper-case vault", binding, [&](auto& m) { m.vaultID = upper(m.vaultID); }, false},
        {"commit", metadataOf(commit, vault), {}, true},
        {"bootstrap", metadataOf(bootstrap, vault), {}, true},
        {"commit of schema 2", metadataOf(commit, vault), [](auto& m) { m.schema = 2; }, false},
        {"bootstrap name of kind commit", metadataOf(bootstrap, vault),
         [](auto& m) { m.kind = QStringLiteral("commit"); }, false},
        {"commit of kind bootstrap", metadataOf(commit, vault), [](auto& m) { m.kind = QStringLiteral("bootstrap"); },
         false},
        {"unknown kind", metadataOf(commit, vault), [](auto& m) { m.kind = QStringLiteral("journal"); }, false},
        {"record name of another file", metadataOf(commit, vault),
         [&](auto& m) { m.recordID = Transport::recordID(vault, QStringLiteral("other")); }, false},
        {"digest not in the name", metadataOf(commit, vault), [](auto& m) { m.digest = QString(64, u'0'); }, false},
        {"upper-case digest", metadataOf(commit, vault), [&](auto& m) { m.digest = upper(m.digest); }, false},
        {"vault of 63 characters", metadataOf(commit, QString(64, u'a')), [](auto& m) { m.vaultID.chop(1); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudKitCipherMetadata metadata = c.metadata;
        if (c.change)
            c.change(metadata);
        if (c.valid)
            EXPECT_NO_THROW(Transport::validate(metadata, configuration));
        else
            expectError([&] { Transport::validate(metadata, configuration); }, CloudKitCipherError::invalidRecord());
    }

    // A provider's copy of a file is no name the zone may hold.
    SyncPendingFile copy = commit;
    // A duplicate-copy name with the original's digest must not pass as a zone file.
    copy.name.replace(QStringLiteral(".commit"), QStringLiteral(" (1).commit"));
    CloudKitCipherMetadata copied = metadataOf(copy, vault);
    copied.digest = SyncCoding::digest(commit.bytes);
    EXPECT_ANY_THROW(Transport::validate(copied, configuration));
}

TEST_F(CloudKitSyncTransportTest, FetchedFilesMustBeWhatTheirMetadataSays) {
    const SyncPendingFile commit = cloudCommit(vault);
    const SyncPendingFile bootstrap = cloudBootstrap();
    const CloudKitCipherMetadata commitMetadata = metadataOf(commit, vault);
    // A record whose metadata equals the expected listing, and whose bytes match the digest, comes
    // back as the pending file.
    EXPECT_EQ(Transport::validatedFile({commitMetadata, commit.bytes}, commitMetadata, configuration), commit);
    EXPECT_EQ(Transport::validatedFile({metadataOf(bootstrap, vault), bootstrap.bytes}, metadataOf(bootstrap, vault),
                                       configuration),
              bootstrap);

    const QString otherVault(64, u'c');
    const SyncPendingFile foreign = cloudCommit(otherVault);
    CloudKitCipherMetadata foreignAsOurs = metadataOf(foreign, vault);
    // Metadata whose record id names a different file than the one expected.
    CloudKitCipherMetadata otherMetadata = commitMetadata;
    otherMetadata.recordID = Transport::recordID(vault, QStringLiteral("x"));
    struct Case {
        const char* name;
        CloudKitCipherRecord record;
        CloudKitCipherMetadata expected;
    };
    // Each case mismatches one thing: the listed metadata, the bytes against the digest, empty
    // bytes, or another vault's commit presented as ours.
    const Case cases[] = {
        {"listed with other metadata", {otherMetadata, commit.bytes}, commitMetadata},
        {"bytes of another digest", {commitMetadata, commit.bytes + ' '}, commitMetadata},
        {"no bytes", {commitMetadata, {}}, commitMetadata},
        {"a commit of another vault", {foreignAsOurs, foreign.bytes}, foreignAsOurs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectError([&] { Transport::validatedFile(c.record, c.expected, configuration); },
                    CloudKitCipherError::invalidRecord());
    }
    // A bootstrap file must still be an envelope.
    const SyncPendingFile notAnEnvelope{
        QStringLiteral("bootstrap-") + SyncCoding::digest("{}") + QStringLiteral(".json"), "{}"};
    // Its name and digest agree, so the failure comes from reading the bytes as an envelope, not
    // from the record rules.
    expectError(
        [&] {
            Transport::validatedFile({metadataOf(notAnEnvelope, vault), notAnEnvelope.bytes},
                                     metadataOf(notAnEnvelope, vault), configuration);
        },
        HortelError::invalidBackup());
}

TEST_F(CloudKitSyncTransportTest, TheTransportHasNoFolderGrant) {
    // grant asks for a folder, which this transport refuses as invalid.
    expectError([&] { finished(transport.grant(access())); }, VaultSyncError::invalid());
}

} // namespace
} // namespace hortel::testing
