/*
 * Tests SyncCommitCodec, which seals a VaultSyncState into a commit file. The state's compact JSON
 * is encrypted into a base64 "cipher" box inside a JSON header with id, schema and vault
 * identifier, and the file is named after the header id and the digest of the bytes. open reverses
 * this after checking the size, the canonical name and digest, the header members, the vault
 * identifier derived from the key, the base64 form and size of the box, authentication, a
 * plaintext bound and validation of the decoded state. codecOutcomeOf folds every error kind into
 * a short string so table tests can compare outcomes. Further tests pin canonicalName for provider
 * copies, conflict copies and bootstrap names, and the count, size and duplicate limits of
 * validateOutbox.
 */
#include "sync-model/SyncCommitCodec.h"

#include "CommitFixtures.h"
#include "RevisionFixtures.h"
#include "core/model/EnvelopeSamples.h"
#include "model/CipherError.h"
#include "model/HortelError.h"
#include "model/VaultEnvelope.h"
#include "support/WipeRecorder.h"
#include "sync-model/VaultSyncError.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace hortel {
namespace {

using namespace hortel::testing;
using Header = SyncCommitCodec::Header;

// What a call ends in, across the error types the codec lets pass.
template <typename Call> std::string codecOutcomeOf(Call&& call) {
    // Exceptions outside the four caught types leave the helper, and gtest reports them as
    // failures.
    try {
        call();
    } catch (const VaultSyncError& error) {
        switch (error.code()) {
        case VaultSyncError::Code::invalid:
            return "invalid";
        case VaultSyncError::Code::limit:
            return "limit";
        default:
            return "other sync error";
        }
    } catch (const CipherError& error) {
        // Any CipherError other than authenticationFailed counts as a malformed box.
        return error == CipherError::authenticationFailed() ? "authentication" : "malformed box";
    } catch (const HortelError& error) {
        return error == HortelError::invalidBackup() ? "invalidBackup" : "other HortelError";
    } catch (const json::DecodeError&) {
        return "decode";
    }
    return "ok";
}

// Every name built below uses the digest of "x", so names differ from one another only where a
// case changes them on purpose.
const QString digestX = SyncCoding::digest("x");
const QString commitStem = commitId + u'-' + digestX;
const QString bootstrapStem = QStringLiteral("bootstrap-") + digestX;

// Two entries and a folder are ingested, then entry 1 gets a new value and entry 2 gets no value.
// Each change passes the id of the entry's first revision, with counters 1 and 2 from actorA.
VaultSyncState sampleState() {
    VaultSyncState state;
    state.ingestLegacy({entry(key(1), "Mail"), entry(key(2), "Bank")}, {Folder{.id = key(3), .name = "Privat"}});
    state.setEntry(key(1), entry(key(1), "Mail neu"), {state.entries[uuidText(key(1))][0].id}, actorA, 1);
    state.setEntry(key(2), std::nullopt, {state.entries[uuidText(key(2))][0].id}, actorA, 2);
    return state;
}

// The vault identifier and the authenticated data are frozen: peers and stored vaults depend on them.
TEST(SyncCommitCodec, VaultIdentifierAndAuthenticatedDataAreFixed) {
    EXPECT_EQ(SyncCommitCodec::vaultID(countingKey()),
              "8578b98415e6362c5ed99b40da46f6ddb47673031e20ca83530cfdeb2708fc92");
    // vaultID is deterministic, and another key gives another identifier.
    EXPECT_EQ(SyncCommitCodec::vaultID(countingKey()), SyncCommitCodec::vaultID(countingKey()));
    EXPECT_NE(SyncCommitCodec::vaultID(countingKey(1)), SyncCommitCodec::vaultID(countingKey()));
    const QString vault = SyncCommitCodec::vaultID(countingKey());
    const QByteArray aad = SyncCommitCodec::aad(vault, commitId);
    // 115 bytes = 14 for "hortel-commit:" + 64 hex digits of the vault + 1 for "|" + 36 for the
    // id.
    EXPECT_EQ(aad, "hortel-commit:" + vault.toLatin1() + "|" + commitId.toLatin1());
    EXPECT_EQ(aad.size(), 115);
}

// Made independently of this code base: AES-256-GCM with key 00…1f, nonce a0…ab, over the empty state.
TEST(SyncCommitCodec, OpensAGoldenCommitFile) {
    const SyncPendingFile golden{
        QStringLiteral("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9-"
                       "e259f2a64b90981b1f4bfaa90779900bdcaff07c882c2b396360c5693d02d3ad.commit"),
        R"({"cipher":"oKGio6SlpqeoqaqrnToZQzG5a9oRR72oelbiuB/APXXgxGBW53MKpAzIHWS/F2XFnl8PG2jgkH/nM8/v4/U37NuE",)"
        R"("id":"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9","schema":1,)"
        R"("vault":"8578b98415e6362c5ed99b40da46f6ddb47673031e20ca83530cfdeb2708fc92"})"};
    // This file was made outside this code, so opening it to the empty state shows the format
    // matches bit for bit.
    EXPECT_EQ(SyncCommitCodec::open(golden, countingKey()), VaultSyncState());
}

TEST(SyncCommitCodec, SealAndOpen) {
    const SymmetricKey vaultKey = countingKey();
    const VaultSyncState state = sampleState();
    const SyncPendingFile file = SyncCommitCodec::seal(state, vaultKey);

    // 108 characters = 36 for the id + 1 hyphen + 64 digest digits + 7 for ".commit".
    EXPECT_EQ(file.name.size(), 108);
    EXPECT_EQ(SyncCommitCodec::canonicalName(file.name), file.name);
    EXPECT_NO_THROW(SyncCommitCodec::validateName(file));
    EXPECT_EQ(SyncCommitCodec::open(file, vaultKey), state);

    // Members in sorted order, the header as the name says.
    EXPECT_TRUE(file.bytes.startsWith(R"({"cipher":")"));
    const Header header = headerOf(file);
    EXPECT_EQ(header.schema, 1);
    EXPECT_EQ(header.vault, SyncCommitCodec::vaultID(vaultKey));
    EXPECT_TRUE(file.name.startsWith(header.id + u'-'));
    // Re-encoding the header compactly gives the file back byte for byte, so the file holds
    // nothing but the sorted compact header.
    EXPECT_EQ(json::compact(header.toJson()), file.bytes);

    // A second seal of the same state gets a fresh id and a different box.
    const SyncPendingFile again = SyncCommitCodec::seal(state, vaultKey);
    EXPECT_NE(again.name, file.name);
    EXPECT_NE(headerOf(again).cipher, header.cipher);
}

// The header without its cipher text, from the bytes as sealed and from any other JSON form of them.
TEST(SyncCommitCodec, ReadsTheHeaderWithoutItsCipherText) {
    const SyncPendingFile file = SyncCommitCodec::seal(sampleState(), countingKey());
    Header expected = headerOf(file);
    expected.cipher.clear();
    // headerWithoutCipher fills every member except cipher, whether the JSON is compact or
    // indented. Missing members throw json::DecodeError.
    EXPECT_EQ(SyncCommitCodec::headerWithoutCipher(file.bytes), expected);
    const QByteArray indented = QJsonDocument::fromJson(file.bytes).toJson(QJsonDocument::Indented);
    EXPECT_EQ(SyncCommitCodec::headerWithoutCipher(indented), expected);
    EXPECT_THROW(SyncCommitCodec::headerWithoutCipher("{\"id\":\"x\"}"), json::DecodeError);
    // A digest given for the bytes takes the place of hashing them.
    EXPECT_NO_THROW(SyncCommitCodec::validateName(file, SyncCoding::digest(file.bytes)));
    // validateName compares against the given digest and does not hash the bytes itself, so 64
    // zeros fail even though the bytes are correct.
    EXPECT_THROW(SyncCommitCodec::validateName(file, QString(64, u'0')), VaultSyncError);
}

// The plaintext of a commit, the state's JSON, is wiped once sealed and once opened.
TEST(SyncCommitCodec, SealAndOpenWipeThePlaintext) {
    const SymmetricKey vaultKey = countingKey();
    const VaultSyncState state = sampleState();
    const qsizetype plaintextBytes = json::compact(state.toJson()).size();
    std::optional<SyncPendingFile> file;
    {
        // The first recorder lives only for this block, so the second one sees only the wipes done
        // by open.
        testing::WipeRecorder wipes;
        file = SyncCommitCodec::seal(state, vaultKey);
        // A wipe exactly the size of the compact state JSON, with all bytes zeroed, shows that the
        // plaintext buffer was cleared.
        EXPECT_TRUE(wipes.sawWipedOfSize(plaintextBytes));
        EXPECT_TRUE(wipes.allZeroed());
    }
    testing::WipeRecorder wipes;
    EXPECT_EQ(SyncCommitCodec::open(*file, vaultKey), state);
    EXPECT_TRUE(wipes.sawWipedOfSize(plaintextBytes));
    EXPECT_TRUE(wipes.allZeroed());
}

// sealValidated is given a state that already passed validate(), and its file must still meet the
// outbox rules, open to the same state and keep the sorted compact header.
TEST(SyncCommitCodec, SealingAValidatedStateSkipsOnlyTheValidation) {
    const SymmetricKey vaultKey = countingKey();
    const VaultSyncState state = sampleState();
    state.validate();
    const SyncPendingFile file = SyncCommitCodec::sealValidated(state, vaultKey);
    EXPECT_NO_THROW(SyncCommitCodec::validateOutbox({file}));
    EXPECT_EQ(SyncCommitCodec::open(file, vaultKey), state);
    EXPECT_EQ(json::compact(headerOf(file).toJson()), file.bytes);
}

TEST(SyncCommitCodec, SealRefusesAnInvalidStateAndProducesNothing) {
    VaultSyncState state = sampleState();
    state.schema = 2;
    // A schema it does not know counts as a limit, while a counter that breaks the state's rules
    // counts as invalid. Both throw, so no file comes out.
    EXPECT_EQ(syncErrorOf([&] { SyncCommitCodec::seal(state, countingKey()); }), limit);
    state = sampleState();
    state.entries[uuidText(key(1))][0].counter = 99;
    EXPECT_EQ(syncErrorOf([&] { SyncCommitCodec::seal(state, countingKey()); }), invalid);
}

TEST(SyncCommitCodec, AnotherKeyIsRefusedBeforeDecryption) {
    const SyncPendingFile file = SyncCommitCodec::seal(sampleState(), countingKey());
    // With another key the vault identifier differs, and open refuses the file as invalid before
    // any decryption.
    EXPECT_EQ(codecOutcomeOf([&] { SyncCommitCodec::open(file, countingKey(1)); }), "invalid");

    // With the vault identifier forged to match, it is the cipher that refuses the other key.
    Header forged = headerOf(file);
    forged.vault = SyncCommitCodec::vaultID(countingKey(1));
    EXPECT_EQ(codecOutcomeOf([&] { SyncCommitCodec::open(commitWith(forged, forged.id), countingKey(1)); }),
              "authentication");
}

// The id is authenticated with the box. Renaming the file to a new id keeps validateName content,
// but open then fails authentication.
TEST(SyncCommitCodec, AChangedHeaderWithARecomputedNameFailsAuthentication) {
    const SymmetricKey vaultKey = countingKey();
    const Header sealed = headerOf(SyncCommitCodec::seal(sampleState(), vaultKey));
    Header changed = sealed;
    changed.id = QStringLiteral("11111111-2222-4333-8444-555555555555");
    const SyncPendingFile file = commitWith(changed, changed.id);
    EXPECT_NO_THROW(SyncCommitCodec::validateName(file));
    EXPECT_EQ(codecOutcomeOf([&] { SyncCommitCodec::open(file, vaultKey); }), "authentication");

    // A flipped bit in the box.
    Header flipped = sealed;
    QByteArray box = *base64::decode(flipped.cipher.toLatin1());
    // Flipping the lowest bit of the middle byte of the decoded box must also fail authentication.
    box[box.size() / 2] = char(box[box.size() / 2] ^ 1);
    flipped.cipher = QString::fromLatin1(base64::encode(box));
    EXPECT_EQ(codecOutcomeOf([&] { SyncCommitCodec::open(commitWith(flipped, flipped.id), vaultKey); }),
              "authentication");
}

// Each case changes one part of a good header and expects the outcome of the first check that sees
// the change.
TEST(SyncCommitCodec, HeaderFaults) {
    const SymmetricKey vaultKey = countingKey();
    const Header good = sealedHeader(json::compact(sampleState().toJson()), vaultKey);
    const auto withLineBreaks = [](QString text) {
        // A line break is inserted after every 64 characters. The step is 65 because each
        // insertion moves the rest one place right.
        for (qsizetype at = 64; at < text.size(); at += 65)
            text.insert(at, u'\n');
        return text;
    };
    // The last character carries spare bits, or the fill is missing.
    const Header emptyBox = sealedHeader({}, vaultKey);
    QString spareBits = emptyBox.cipher;
    // Writing 'B' over the first '=' makes a two-byte final group whose last character has its low
    // bits set. Chopping one character instead leaves the fill incomplete.
    spareBits[spareBits.size() - 2] = u'B';
    const QString noFill = emptyBox.cipher.chopped(1);

    struct Case {
        const char* what;
        Header header;
        QString nameId;
        std::string expected;
    };
    // Copies the good header and applies one edit, so each case differs from `good` in a single
    // member.
    const auto change = [&](auto edit) {
        Header header = good;
        edit(header);
        return header;
    };
    const Case cases[] = {
        {"intact", good, commitId, "ok"},
        {"schema 2", change([](Header& h) { h.schema = 2; }), commitId, "invalid"},
        {"schema 0", change([](Header& h) { h.schema = 0; }), commitId, "invalid"},
        {"upper-case vault", change([](Header& h) { h.vault = h.vault.toUpper(); }), commitId, "invalid"},
        {"name of another id", good, QStringLiteral("11111111-2222-4333-8444-555555555555"), "invalid"},
        // The name begins with these ids and a hyphen; the box was sealed for the whole id.
        {"id the name's first group", change([](Header& h) { h.id = h.id.first(8); }), commitId, "authentication"},
        {"id the name's first two groups", change([](Header& h) { h.id = h.id.first(13); }), commitId,
         "authentication"},
        {"id not followed by a hyphen in the name", change([](Header& h) { h.id = h.id.first(7); }), commitId,
         "invalid"},
        {"cipher with line breaks", change([&](Header& h) { h.cipher = withLineBreaks(h.cipher); }), commitId,
         "invalid"},
        {"cipher with a blank", change([](Header& h) { h.cipher.insert(4, u' '); }), commitId, "invalid"},
        {"cipher with a non-ASCII letter", change([](Header& h) { h.cipher[0] = QChar(0x00C4); }), commitId, "invalid"},
        {"cipher with spare bits", change([&](Header& h) { h.cipher = spareBits; }), commitId, "invalid"},
        {"cipher without fill", change([&](Header& h) { h.cipher = noFill; }), commitId, "invalid"},
        {"box of 27 bytes", change([](Header& h) { h.cipher = QString::fromLatin1(base64::encode(randomData(27))); }),
         commitId, "invalid"},
        // The size test passes; the empty plaintext is then no JSON object.
        {"box of 28 bytes", emptyBox, commitId, "decode"},
    };
    // commitWith names each file with `nameId`, so name checks and header checks can be set
    // against each other.
    for (const Case& c : cases)
        EXPECT_EQ(codecOutcomeOf([&] { SyncCommitCodec::open(commitWith(c.header, c.nameId), vaultKey); }), c.expected)
            << c.what;
}

// The header is read straight from the bytes only where they are spelt exactly as sealing writes them; any other
// spelling of the same JSON object opens the same, and any other fault fails as the JSON reader decides.
TEST(SyncCommitCodec, EverySpellingOfAHeaderOpensAlike) {
    const SymmetricKey vaultKey = countingKey();
    const VaultSyncState state = sampleState();
    const Header header = sealedHeader(json::compact(state.toJson()), vaultKey);
    const QByteArray compact = json::compact(header.toJson());
    const QByteArray cipher = header.cipher.toLatin1();
    // The same members in reverse order, which open must read through the general JSON reader.
    const QByteArray reordered = R"({"vault":")" + header.vault.toLatin1() + R"(","schema":1,"id":")" +
                                 header.id.toLatin1() + R"(","cipher":")" + cipher + R"("})";
    QByteArray escaped = compact;
    escaped.replace(compact.indexOf(cipher), 1, "\\u00" + cipher.first(1).toHex());
    QByteArray slashEscaped = compact;
    slashEscaped.replace("\"id\":\"", "\"id\":\"\\/");
    QByteArray controlCharacter = compact;
    controlCharacter.replace("\"id\":\"", "\"id\":\"\t");
    // Bytes the straight reading must leave to the JSON reader, which takes them into the cipher text.
    const auto inCipher = [&](const QByteArray& inserted) {
        QByteArray bytes = compact;
        // Inserts the bytes four characters into the cipher text, inside the JSON string value.
        return bytes.insert(compact.indexOf(cipher) + 4, inserted);
    };
    QByteArray unterminated = compact;
    // Chopping 3 bytes removes the closing brace, the closing quote and the last vault digit.
    unterminated.chop(3);

    struct Case {
        const char* what;
        QByteArray bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"as sealed", compact, "ok"},
        {"indented", QJsonDocument(header.toJson()).toJson(QJsonDocument::Indented), "ok"},
        {"a line break after it", compact + "\n", "ok"},
        {"members in another order", reordered, "ok"},
        {"a letter of the cipher escaped", escaped, "ok"},
        // "\/" reads as "/": the id then no longer matches the name.
        {"an escaped slash in the id", slashEscaped, "invalid"},
        // The JSON reader takes the tab into the id, which then no longer matches the name.
        {"a raw tab in the id", controlCharacter, "invalid"},
        {"a raw tab in the cipher", inCipher("\t"), "invalid"},
        {"a delete character in the cipher", inCipher("\x7f"), "invalid"},
        {"a letter past ASCII in the cipher", inCipher("\xc3\xa4"), "invalid"},
        {"cut short", unterminated, "decode"},
        {"something after it", compact + "x", "decode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<VaultSyncState> opened;
        // commitNamed names the bytes by their own digest, so only the header contents decide each
        // outcome.
        EXPECT_EQ(codecOutcomeOf([&] { opened = SyncCommitCodec::open(commitNamed(c.bytes), vaultKey); }), c.expected);
        if (c.expected == "ok") {
            EXPECT_EQ(opened, state);
        }
    }
}

TEST(SyncCommitCodec, JsonFaultsPassAsDecodingErrors) {
    const SymmetricKey vaultKey = countingKey();
    // The bodies are not JSON, a JSON array, a header without cipher, and a schema given as a
    // string. All of them must fail as decoding errors.
    const QByteArray bodies[] = {
        "not json",
        "[1]",
        R"({"id":"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9","schema":1,"vault":"v"})",
        R"({"cipher":"AAAA","id":"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9","schema":"1","vault":"v"})",
    };
    for (const QByteArray& body : bodies)
        EXPECT_EQ(codecOutcomeOf([&] { SyncCommitCodec::open(commitNamed(body), vaultKey); }), "decode") << body.data();

    // Unknown header members are ignored.
    QJsonObject extended = sealedHeader(json::compact(VaultSyncState().toJson()), vaultKey).toJson();
    extended.insert(QStringLiteral("zusatz"), true);
    EXPECT_EQ(SyncCommitCodec::open(commitNamed(json::compact(extended)), vaultKey), VaultSyncState());

    // Sealed plaintexts that are no revision state.
    for (const QByteArray& plaintext : {QByteArray("[]"), QByteArray(R"({"entries":{},"schema":1})")})
        EXPECT_EQ(codecOutcomeOf([&] {
                      SyncCommitCodec::open(commitWith(sealedHeader(plaintext, vaultKey), commitId), vaultKey);
                  }),
                  "decode")
            << plaintext.data();
}

TEST(SyncCommitCodec, OpenedStatesAreBoundedAndValidated) {
    const SymmetricKey vaultKey = countingKey();
    const auto openPlaintext = [&](const QByteArray& plaintext) {
        return codecOutcomeOf(
            [&] { SyncCommitCodec::open(commitWith(sealedHeader(plaintext, vaultKey), commitId), vaultKey); });
    };
    // 4 MiB of blanks pass the bound and only then fail as JSON; one more byte fails before decoding.
    EXPECT_EQ(openPlaintext(QByteArray(SyncCommitCodec::maximumPlaintextBytes, ' ')), "decode");
    // The bound applies to the decrypted size before any parsing, which is why one extra blank
    // gives "limit" instead of "decode".
    EXPECT_EQ(openPlaintext(QByteArray(SyncCommitCodec::maximumPlaintextBytes + 1, ' ')), "limit");

    VaultSyncState wrong = sampleState();
    // An entry value whose own id differs from the key it is filed under makes the state invalid
    // after decoding.
    wrong.entries[uuidText(key(1))][0].value->id = key(9);
    EXPECT_EQ(openPlaintext(json::compact(wrong.toJson())), "invalid");
}

// A file name and its canonical form; no form: the name is rejected as invalid.
struct NameCase {
    QString name;
    QString canonical;
};

// An empty `canonical` means canonicalName must throw invalid. Otherwise it must return exactly
// `canonical`.
void expectCanonicalForms(const QList<NameCase>& cases) {
    for (const NameCase& c : cases) {
        if (c.canonical.isEmpty())
            EXPECT_EQ(syncErrorOf([&] { SyncCommitCodec::canonicalName(c.name); }), invalid) << c.name.toStdString();
        else
            EXPECT_EQ(SyncCommitCodec::canonicalName(c.name), c.canonical) << c.name.toStdString();
    }
}

// A provider copy adds " (text)" before the extension, and any number of them are stripped back to
// the plain name. Missing blanks or parentheses, other case, trailing whitespace, a wrong
// extension, upper-case hex, braces or a shortened stem are all rejected.
TEST(SyncCommitCodec, CanonicalNames) {
    // Index 36 is the hyphen between the id and the digest.
    const QString commit = commitStem + ".commit";
    const QString bootstrap = bootstrapStem + ".json";
    expectCanonicalForms({
        {commit, commit},
        {commitStem + " (1).commit", commit},
        {commitStem + " ().commit", commit},
        {commitStem + " (1) (2).commit", commit},
        {commitStem + " (Kopie von Jörg).commit", commit},
        {bootstrap, bootstrap},
        {bootstrapStem + " (2).json", bootstrap},
        {commitStem + "(1).commit", {}},
        {commitStem + " 1.commit", {}},
        {commitStem + " (1.commit", {}},
        {commitStem + " 1).commit", {}},
        {commitStem + "x.commit", {}},
        {commitStem + ".Commit", {}},
        {commitStem + ".commit\n", {}},
        {commitStem + ".commit ", {}},
        {commitStem + ".json", {}},
        {commitStem.chopped(1) + ".commit", {}},
        {commitStem.toUpper() + ".commit", {}},
        {commitId.toUpper() + u'-' + digestX + ".commit", {}},
        {commitId + u'-' + digestX.toUpper() + ".commit", {}},
        {QString(commit).replace(36, 1, u'_'), {}},
        {QStringLiteral("{0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f}-") + digestX + ".commit", {}},
        {QStringLiteral("Bootstrap-") + digestX + ".json", {}},
        {bootstrapStem + ".commit", {}},
        {bootstrapStem.toUpper().replace(QStringLiteral("BOOTSTRAP"), QStringLiteral("bootstrap")) + ".json", {}},
        {QStringLiteral("bootstrap-") + digestX.chopped(1) + ".json", {}},
        {{}, {}},
        {QStringLiteral(".commit"), {}},
    });
}

// Syncthing keeps the losing side of a conflict as "<stem>.sync-conflict-<date>-<time>-<device><extension>": a
// provider copy like " (1)", which readers take for the file it copies.
TEST(SyncCommitCodec, SyncthingConflictCopies) {
    // A conflict suffix needs an eight-digit group, a six-digit group and a seven-character
    // letter-and-digit device code, all in lower-case syntax. It must also sit directly before the
    // true extension.
    const QString commit = commitStem + ".commit";
    const QString bootstrap = bootstrapStem + ".json";
    const QString conflict = QStringLiteral(".sync-conflict-20240501-143000-");
    expectCanonicalForms({
        {commitStem + conflict + "ABCD2EF.commit", commit},
        {commitStem + conflict + "abc1234.commit", commit},
        {bootstrapStem + conflict + "7ZQXK2M.json", bootstrap},
        {commitStem + conflict + "ABCD2E.commit", {}},
        {commitStem + conflict + "ABCD2EFG.commit", {}},
        {commitStem + conflict + "ABC-2EF.commit", {}},
        {commitStem + conflict + "ABCD2\u00c4F.commit", {}},
        {commitStem + ".sync-conflict-2024051-143000-ABCD2EF.commit", {}},
        {commitStem + ".sync-conflict-20240501-14300-ABCD2EF.commit", {}},
        {commitStem + ".sync-conflict-2024050a-143000-ABCD2EF.commit", {}},
        {commitStem + ".sync-conflict-20240501143000-ABCD2EF.commit", {}},
        {commitStem + ".Sync-Conflict-20240501-143000-ABCD2EF.commit", {}},
        {commitStem + ".sync-conflict-20240501-143000-ABCD2EF", {}},
        {commitStem + ".commit" + conflict + "ABCD2EF", {}},
        {commitStem + conflict + "ABCD2EF.commit.json", {}},
        {commitStem + " " + conflict + "ABCD2EF.commit", {}},
        {commitStem + conflict + "ABCD2EF (1).commit", {}},
        {commitStem + "x" + conflict + "ABCD2EF.commit", {}},
        {bootstrapStem + conflict + "ABCD2EF.commit", {}},
    });
}

TEST(SyncCommitCodec, NameLengthAndCharacters) {
    // The text between the parentheses of a copy whose whole name has `nameBytes` UTF-8 bytes.
    const auto insideOf = [](qsizetype nameBytes, const QString& filler) {
        // The stem plus " ().commit" is 111 ASCII characters, so a 240-byte name leaves 129 bytes
        // between the parentheses.
        const qsizetype room = nameBytes - (commitStem + " ().commit").size();
        QString inside;
        // The filler is added while its UTF-8 size still fits, and 'x' pads the rest. With "ä",
        // 240 bytes gives 64 letters (128 bytes) + "x"; 241 bytes gives 65 letters, so 111 + 65 =
        // 176 characters.
        while ((inside + filler).toUtf8().size() <= room)
            inside += filler;
        return inside + QString(room - inside.toUtf8().size(), u'x');
    };
    struct Case {
        const char* what;
        QString inside; // between the copy's parentheses
        bool accepted;
    };
    const Case cases[] = {
        {"240 bytes", insideOf(240, "x"), true},
        {"241 bytes", insideOf(241, "x"), false},
        {"240 bytes with umlauts", insideOf(240, QStringLiteral("ä")), true},
        {"241 bytes from 176 characters", insideOf(241, QStringLiteral("ä")), false},
        {"tab", QStringLiteral("1\t2"), false},
        {"line end", QStringLiteral("1\n"), false},
        {"delete", QStringLiteral("1\x7f"), false},
        {"zero-width space", QStringLiteral("1\u200b"), false},
        {"right-to-left override", QStringLiteral("\u202e1"), false},
        {"language tag outside the basic plane", QString::fromUcs4(U"1\U000E0001"), false},
        {"solidus", QStringLiteral("a/b"), false},
        {"backslash", QStringLiteral("a\\b"), false},
        {"emoji", QString::fromUcs4(U"\U0001F600"), true},
        {"blanks and parentheses", QStringLiteral(" (x) "), true},
    };
    // The limit counts UTF-8 bytes, not characters. An emoji outside the basic plane is accepted,
    // while control, format and direction characters, the tag character and path separators are
    // rejected.
    for (const Case& c : cases) {
        const QString name = commitStem + " (" + c.inside + ").commit";
        EXPECT_EQ(syncErrorOf([&] { SyncCommitCodec::canonicalName(name); }),
                  c.accepted ? std::nullopt : std::optional(invalid))
            << c.what << " (" << name.toUtf8().size() << " bytes)";
    }
}

// Size is checked before anything else, so empty or oversized files give "limit" even with a
// broken name. The name digest comes next; only bootstrap names are then read as envelopes, and a
// commit at the size bound is accepted without being decoded.
TEST(SyncCommitCodec, ValidateNameChecksSizeFirstThenNameAndDigest) {
    const SymmetricKey vaultKey = countingKey();
    const SyncPendingFile sealed = SyncCommitCodec::seal(sampleState(), vaultKey);
    const QByteArray envelope = json::compact(testing::sampleEnvelope(vaultKey).toJson());
    const QByteArray largest(SyncCommitCodec::maximumBytes, 'c');
    const auto bootstrapOf = [](const QByteArray& bytes) {
        return SyncPendingFile{"bootstrap-" + SyncCoding::digest(bytes) + ".json", bytes};
    };
    struct Case {
        const char* what;
        SyncPendingFile file;
        std::string expected;
    };
    const Case cases[] = {
        {"sealed commit", sealed, "ok"},
        {"provider copy of it", {sealed.name.chopped(7) + " (1).commit", sealed.bytes}, "ok"},
        {"commit bytes of another name", {commitNamed("x").name, sealed.bytes}, "invalid"},
        {"empty commit", {commitNamed("").name, {}}, "limit"},
        {"empty with a broken name", {QStringLiteral("a/b"), {}}, "limit"},
        {"largest commit, not decoded", commitNamed(largest), "ok"},
        {"one byte over, broken name", {QStringLiteral("a/b"), largest + 'c'}, "limit"},
        {"bootstrap envelope", bootstrapOf(envelope), "ok"},
        {"bootstrap copy", {bootstrapOf(envelope).name.chopped(5) + " (3).json", envelope}, "ok"},
        {"bootstrap that is no envelope", bootstrapOf("{}"), "invalidBackup"},
        {"bootstrap with another digest", {bootstrapOf("{}").name, envelope}, "invalid"},
        {"no envelope, wrong digest", {bootstrapOf(envelope).name, "{}"}, "invalid"},
        {"commit bytes under a bootstrap name", bootstrapOf(sealed.bytes), "invalidBackup"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codecOutcomeOf([&] { SyncCommitCodec::validateName(c.file); }), c.expected) << c.what;

    // Opening goes through the same checks, a provider copy included.
    EXPECT_EQ(SyncCommitCodec::open(cases[1].file, vaultKey), sampleState());
    EXPECT_EQ(codecOutcomeOf([&] { SyncCommitCodec::open(cases[2].file, vaultKey); }), "invalid");
    EXPECT_EQ(codecOutcomeOf([&] { SyncCommitCodec::open(bootstrapOf(envelope), vaultKey); }), "decode");
}

class CommitOutbox : public ::testing::Test {
protected:
    // Valid commit files of `bytes` bytes each; contents differ so names differ.
    static QList<SyncPendingFile> files(int count, qsizetype bytes = 16) {
        // Each file starts with 1000 + i in four digits over the first four 'o's, so sizes stay
        // equal while digests and names differ.
        QList<SyncPendingFile> result;
        for (int i = 0; i < count; ++i) {
            QByteArray content(bytes, 'o');
            content.replace(0, 4, QByteArray::number(1000 + i));
            result.append(commitNamed(content));
        }
        return result;
    }
};

TEST_F(CommitOutbox, Limits) {
    const auto withLast = [](QList<SyncPendingFile> list, const SyncPendingFile& last) {
        list.append(last);
        return list;
    };
    // Two files, each half of the outbox bound, add up to exactly the bound. Any further byte
    // exceeds it.
    const QList<SyncPendingFile> halves = files(2, SyncCommitCodec::maximumOutboxBytes / 2);
    QList<SyncPendingFile> invalidFirst = files(3);
    // One appended byte leaves the name carrying the digest of the old bytes.
    invalidFirst[1].bytes += 'x';
    QList<SyncPendingFile> tooManyWithCopy = files(33);
    // The count limit is reached before the copy's name is looked at, so this outbox still gives
    // "limit".
    tooManyWithCopy[0].name = tooManyWithCopy[0].name.chopped(7) + " (1).commit";
    struct Case {
        const char* what;
        QList<SyncPendingFile> outbox;
        std::string expected;
    };
    const Case cases[] = {
        {"empty", {}, "ok"},
        {"32 files", files(32), "ok"},
        {"33 files", files(33), "limit"},
        {"33 files, one a copy", tooManyWithCopy, "limit"},
        {"8 MiB in total", halves, "ok"},
        {"one byte more", withLast(halves, commitNamed("1")), "limit"},
        {"a name twice", withLast(files(2), files(1)[0]), "limit"},
        {"a provider copy",
         withLast(files(1), SyncPendingFile{files(2)[1].name.chopped(7) + " (1).commit", files(2)[1].bytes}),
         "invalid"},
        {"a file whose digest is wrong", invalidFirst, "invalid"},
        {"an empty file", withLast(files(1), SyncPendingFile{commitNamed("").name, {}}), "limit"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codecOutcomeOf([&] { SyncCommitCodec::validateOutbox(c.outbox); }), c.expected) << c.what;
        // The files that pass on their own, given as already checked, change no outcome: the list's rules and
        // the canonical names still apply to them.
        QList<SyncPendingFile> passing;
        // Collects the files that validateName accepts alone, to pass them to validateOutbox as
        // already checked.
        for (const SyncPendingFile& file : c.outbox)
            if (codecOutcomeOf([&] { SyncCommitCodec::validateName(file); }) == "ok")
                passing.append(file);
        EXPECT_EQ(codecOutcomeOf([&] { SyncCommitCodec::validateOutbox(c.outbox, passing); }), c.expected) << c.what;
    }
    // A file that changed after it was checked is checked again.
    EXPECT_EQ(codecOutcomeOf([&] { SyncCommitCodec::validateOutbox(invalidFirst, files(3)); }), "invalid");
}

} // namespace
} // namespace hortel
