/*
 * Checks SyncRevision, a value or deletion signed by an actor with a counter and a set of ancestor
 * digests, whose id is a digest over that content. The tests pin one fixed id and encoding, and
 * show that make sorts and deduplicates ancestors and trims dates to whole seconds. They check
 * that JSON decoding rejects malformed members, and that validate derives the id again and
 * enforces the rules on id, ancestors, actor and counter, reporting each breach as invalid. They
 * also check that encodings holding the value are zeroed after use and that encoding errors
 * surface only once the rules pass.
 */
#include "sync-model/SyncRevision.h"
#include "core/sync-model/RevisionFixtures.h"
#include "foundation/IsoDate.h"
#include "foundation/Json.h"
#include "support/WipeRecorder.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/VaultSyncError.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace hortel {
namespace {

const QString actorText = "A1B2C3D4-0000-4000-8000-000000000001";
const QUuid folderId("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");

// The digest of n's decimal text: a well-formed digest, distinct for each n, used as an ancestor.
QString fakeDigest(int n) {
    return SyncCoding::digest(QByteArray::number(n));
}

// Gives count distinct digests, for the cases at the ancestor limit.
QSet<QString> fakeDigests(int count) {
    QSet<QString> digests;
    for (int i = 0; i < count; ++i)
        digests.insert(fakeDigest(i));
    return digests;
}

// A fixed date: two entries stamped with the time of the call differ when a second passes between them.
VaultEntry sampleEntry() {
    return VaultEntry{.id = folderId,
                      .title = "Mail",
                      .username = "anna",
                      .password = "pw",
                      .url = "",
                      .notes = "",
                      .updatedAt = QDateTime::fromSecsSinceEpoch(1714566600, Qt::UTC)};
}

using testing::syncErrorOf;

// The identifier and encoding of one fixed revision. Any change of the shared encoding shows here first.
TEST(SyncRevision, GoldenIdentifierAndEncoding) {
    // The ancestors are passed out of order; the encoding lists them sorted, and its members
    // appear in name order.
    const auto revision = SyncRevision<Folder>::make(Folder{.id = folderId, .name = QString::fromUtf8("Bank/Konto ä")},
                                                     actorText, 7, {SyncCoding::digest("b"), SyncCoding::digest("a")});
    EXPECT_EQ(revision.id, "cbf1a09c247a2d4402f2057493a306242118a673cb65a865306aeb62f02ea518");
    EXPECT_EQ(json::compact(revision.toJson()),
              "{\"actor\":\"A1B2C3D4-0000-4000-8000-000000000001\",\"ancestors\":["
              "\"3e23e8160039594a33894f6564e1b1348bbd7a0088d42c4acb73eeaed59c009d\","
              "\"ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb\"],\"counter\":7,"
              "\"id\":\"cbf1a09c247a2d4402f2057493a306242118a673cb65a865306aeb62f02ea518\","
              "\"value\":{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"name\":\"Bank/Konto \xc3\xa4\"}}");
    EXPECT_NO_THROW(revision.validate());

    // A deletion by the legacy actor at counter 0 encodes without a value member.
    const auto deletion = SyncRevision<Folder>::make(std::nullopt, legacyActor, 0, {});
    EXPECT_EQ(deletion.id, "0e3f35dc92dede1a537530934bf931ec3fa4a352de581a942edb9315c1fb029b");
    EXPECT_EQ(json::compact(deletion.toJson()),
              "{\"actor\":\"legacy\",\"ancestors\":[],\"counter\":0,"
              "\"id\":\"0e3f35dc92dede1a537530934bf931ec3fa4a352de581a942edb9315c1fb029b\"}");
}

TEST(SyncRevision, MakeIsDeterministicOverTheAncestorSet) {
    // fakeDigest(1) appears twice and collapses in the set, so a and b get the same ancestor set
    // in different orders and must come out equal.
    const QStringList list{fakeDigest(3), fakeDigest(1), fakeDigest(2), fakeDigest(1)};
    const auto a = SyncRevision<VaultEntry>::make(sampleEntry(), actorText, 2, QSet<QString>(list.begin(), list.end()));
    const auto b =
        SyncRevision<VaultEntry>::make(sampleEntry(), actorText, 2, {fakeDigest(2), fakeDigest(1), fakeDigest(3)});
    EXPECT_EQ(a, b);
    QStringList sorted{fakeDigest(1), fakeDigest(2), fakeDigest(3)};
    sorted.sort();
    // Ancestors are kept in sorted order, whatever the iteration order of the input set.
    EXPECT_EQ(a.ancestors, sorted);
    const auto deletion = SyncRevision<VaultEntry>::make(std::nullopt, actorText, 2, {fakeDigest(1)});
    // The value is part of the id: a deletion with otherwise equal fields gets a different one.
    EXPECT_NE(deletion.id, SyncRevision<VaultEntry>::make(sampleEntry(), actorText, 2, {fakeDigest(1)}).id);
}

TEST(SyncRevision, MakeKeepsTheDecodedCopyInWholeSeconds) {
    VaultEntry entry = sampleEntry();
    // 750 ms past the whole second, which make drops.
    entry.updatedAt = QDateTime::fromMSecsSinceEpoch(1714566600750, Qt::UTC);
    const auto revision = SyncRevision<VaultEntry>::make(entry, actorText, 1, {});
    // The stored value holds only whole seconds, so it equals what a JSON round trip yields.
    EXPECT_EQ(revision.value->updatedAt, QDateTime::fromSecsSinceEpoch(1714566600, Qt::UTC));
    EXPECT_NO_THROW(revision.validate());
    // After travelling as JSON the revision is equal and still valid.
    const auto travelled = SyncRevision<VaultEntry>::fromJson(json::parseObject(json::compact(revision.toJson())));
    EXPECT_EQ(travelled, revision);
    EXPECT_NO_THROW(travelled.validate());
}

// Making and validating a revision encode its value, password included; those encodings are wiped, not left in
// freed memory.
TEST(SyncRevision, EncodingsOfTheValueAreWiped) {
    VaultEntry entry = sampleEntry();
    // A long password makes the value's encoding large, so a wiped buffer bigger than valueBytes
    // must be larger than the whole value's own compact JSON.
    entry.password = QString(400, u'p');
    const qsizetype valueBytes = json::compact(entry.toJson()).size();
    for (const bool validating : {false, true}) {
        SCOPED_TRACE(validating ? "validate" : "make");
        std::optional<SyncRevision<VaultEntry>> revision;
        // For the validate round the revision is made before the recorder starts, so only wipes
        // done by validate are counted.
        if (validating)
            revision = SyncRevision<VaultEntry>::make(entry, actorText, 1, {});
        testing::WipeRecorder wipes;
        if (validating)
            revision->validate();
        else
            revision = SyncRevision<VaultEntry>::make(entry, actorText, 1, {});
        // The largest wiped buffer exceeds the value's own encoding, and every recorded buffer
        // ended up all zero.
        EXPECT_GT(wipes.largest(), valueBytes);
        EXPECT_TRUE(wipes.allZeroed());
    }
}

TEST(SyncRevision, CounterStaysInTheSignedRange) {
    // maxRevisionCounter itself is accepted; one past it makes make throw limit rather than
    // invalid.
    EXPECT_NO_THROW(SyncRevision<Folder>::make(Folder{.name = "a"}, actorText, maxRevisionCounter, {}).validate());
    EXPECT_EQ(
        syncErrorOf([] { SyncRevision<Folder>::make(Folder{.name = "a"}, actorText, maxRevisionCounter + 1, {}); }),
        VaultSyncError::Code::limit);
    QJsonObject object = SyncRevision<Folder>::make(Folder{.name = "a"}, actorText, 1, {}).toJson();
    // A negative, a fractional and an oversized counter each fail at decoding, before any
    // validation.
    for (const QJsonValue& counter : {QJsonValue(-1), QJsonValue(1.5), QJsonValue(1.8446744073709552e19)}) {
        object.insert("counter", counter);
        EXPECT_THROW(SyncRevision<Folder>::fromJson(object), json::DecodeError);
    }
    // The same holds for an oversized integer counter parsed from raw text.
    EXPECT_THROW(SyncRevision<Folder>::fromJson(
                     json::parseObject("{\"actor\":\"legacy\",\"ancestors\":[],\"counter\":18446744073709551615,"
                                       "\"id\":\"x\"}")),
                 json::DecodeError);
}

TEST(SyncRevision, DecodingNeedsFourMembersAndTakesNullAsDeletion) {
    const QJsonObject object = SyncRevision<Folder>::make(Folder{.name = "a"}, actorText, 1, {}).toJson();
    // Each of these four members is required; value is not among them.
    for (const char* key : {"id", "actor", "counter", "ancestors"}) {
        QJsonObject missing = object;
        missing.remove(key);
        EXPECT_THROW(SyncRevision<Folder>::fromJson(missing), json::DecodeError) << key;
    }
    QJsonObject wrongAncestor = object;
    wrongAncestor.insert("ancestors", QJsonArray{1});
    EXPECT_THROW(SyncRevision<Folder>::fromJson(wrongAncestor), json::DecodeError);
    QJsonObject nullValue = object;
    nullValue.insert("value", QJsonValue::Null);
    // A null value decodes as a deletion.
    EXPECT_EQ(SyncRevision<Folder>::fromJson(nullValue).value, std::nullopt);
}

TEST(SyncRevision, ValidationRules) {
    using Revision = SyncRevision<VaultEntry>;
    const Revision valid = Revision::make(sampleEntry(), actorText, 3, {fakeDigest(1), fakeDigest(2)});
    // make sorts the ancestors, so index 0 holds the lower digest.
    const QString low = valid.ancestors[0];
    const QString high = valid.ancestors[1];
    struct Case {
        const char* name;
        std::function<Revision()> build;
        bool passes;
    };
    // Each case starts from a copy of valid and changes one thing, so a failure points at that
    // change alone.
    auto changed = [valid](auto change) {
        return [valid, change] {
            Revision revision = valid;
            change(revision);
            return revision;
        };
    };
    // The id must be a lowercase digest equal to the one derived again from the content, so
    // changing the title or counter, or removing the value, fails even though each field stays
    // well formed; ancestors must be strictly ascending lowercase digests without the own id, at
    // most 8192.
    const Case cases[] = {
        {"as made", changed([](Revision&) {}), true},
        {"id not a digest", changed([](Revision& r) { r.id = r.id.toUpper(); }), false},
        {"id replaced by another digest", changed([](Revision& r) { r.id = fakeDigest(9); }), false},
        {"ancestors descending", changed([&](Revision& r) {
             r.ancestors = {high, low};
         }),
         false},
        {"ancestor twice", changed([&](Revision& r) {
             // A duplicate breaks strict ascent even though the list stays in order.
             r.ancestors = {low, low, high};
         }),
         false},
        {"ancestor in upper case", changed([&](Revision& r) {
             r.ancestors = {low.toUpper(), high};
         }),
         false},
        {"ancestor is no digest", changed([&](Revision& r) {
             r.ancestors = {"0", high};
         }),
         false},
        {"own id among ancestors", changed([](Revision& r) { r.ancestors = {r.id}; }), false},
        {"title changed", changed([](Revision& r) { r.value->title = "Mail2"; }), false},
        {"counter changed", changed([](Revision& r) { r.counter = 4; }), false},
        {"value removed", changed([](Revision& r) { r.value.reset(); }), false},
        {"counter beyond the signed range", changed([](Revision& r) { r.counter = maxRevisionCounter + 1; }), false},
        {"legacy with counter 0", [] { return Revision::make(sampleEntry(), legacyActor, 0, {}); }, true},
        {"legacy with counter 1", [] { return Revision::make(sampleEntry(), legacyActor, 1, {}); }, false},
        {"UUID actor with counter 0", [] { return Revision::make(sampleEntry(), actorText, 0, {}); }, false},
        {"Legacy capitalised", [] { return Revision::make(sampleEntry(), "Legacy", 0, {}); }, false},
        {"actor no UUID", [] { return Revision::make(sampleEntry(), "someone", 5, {}); }, false},
        {"actor UUID in lower case", [] { return Revision::make(sampleEntry(), actorText.toLower(), 5, {}); }, true},
        {"actor UUID in braces", [] { return Revision::make(sampleEntry(), "{" + actorText + "}", 5, {}); }, false},
        {"8192 ancestors", [] { return Revision::make(std::nullopt, actorText, 1, fakeDigests(8192)); }, true},
        {"8193 ancestors", [] { return Revision::make(std::nullopt, actorText, 1, fakeDigests(8193)); }, false},
    };
    // The actor must be exactly legacy with counter 0, or UUID text without braces, in either
    // case, with a non-zero counter; every broken rule, even the counter range, reports invalid
    // here.
    for (const Case& c : cases) {
        const Revision revision = c.build();
        EXPECT_EQ(syncErrorOf([&] { revision.validate(); }),
                  c.passes ? std::nullopt : std::optional(VaultSyncError::Code::invalid))
            << c.name;
    }
}

TEST(SyncRevision, TamperedTitleInTheJsonFailsValidation) {
    const auto revision = SyncRevision<VaultEntry>::make(sampleEntry(), actorText, 1, {});
    QByteArray bytes = json::compact(revision.toJson());
    bytes.replace("\"title\":\"Mail\"", "\"title\":\"Maik\"");
    const auto decoded = SyncRevision<VaultEntry>::fromJson(json::parseObject(bytes));
    // Decoding does not check the id, so the edited title comes through.
    EXPECT_EQ(decoded.value->title, "Maik");
    // validate derives the id again and finds that it no longer matches.
    EXPECT_EQ(syncErrorOf([&] { decoded.validate(); }), VaultSyncError::Code::invalid);
}

// The rules run before the id is derived again, so a value that cannot be encoded only surfaces when every
// rule holds.
TEST(SyncRevision, EncodingErrorsOfTheValuePassAfterTheRules) {
    auto revision = SyncRevision<VaultEntry>::make(sampleEntry(), actorText, 1, {});
    // A year the date form cannot carry: the writer refuses it.
    revision.value->updatedAt = QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_THROW(revision.validate(), isodate::UnwritableDate);
    // make encodes the value too and so fails the same way.
    EXPECT_THROW(SyncRevision<VaultEntry>::make(revision.value, actorText, 1, {}), isodate::UnwritableDate);
    // Counter 0 with a UUID actor breaks a rule, which is now reported before the unwritable date
    // is reached.
    revision.counter = 0;
    EXPECT_EQ(syncErrorOf([&] { revision.validate(); }), VaultSyncError::Code::invalid);
}

} // namespace
} // namespace hortel
