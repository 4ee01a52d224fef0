/*
 * Holds json::CompactWriter, SyncRevision::make and the state's size check to the bytes
 * json::compact gives for the same QJsonValue trees. Strings come from edge texts and seeded
 * random texts, dates from fixed boundary instants, and revisions from generated entries and
 * folders; each case compares bytes, digests or sizes produced both ways. The size tests build
 * states padded to an exact encoded length, so the limit error is pinned to the one byte past
 * VaultSyncState::maxEncodedBytes, both for validate() and for merging().
 */
#include "core/sync-model/EdgeTexts.h"
#include "core/sync-model/RevisionFixtures.h"
#include "foundation/IsoDate.h"
#include "foundation/Json.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/SyncRevision.h"
#include "sync-model/VaultSyncState.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <random>

// Revision ids and the state's size bound rest on bytes written without QJsonDocument. These tests hold them to
// exactly what json::compact writes for the same values.
namespace hortel {
namespace {

using namespace hortel::testing;

// The text sits in a one-element array so the result compares byte for byte with
// json::compact(QJsonArray{text}), brackets, quotes and escapes included.
QByteArray written(const QString& text) {
    json::CompactWriter writer;
    writer.beginArray();
    writer.string(text);
    writer.endArray();
    return writer.bytes();
}

TEST(CompactWriter, StringsMatchQtsEncoding) {
    // A fixed seed gives the same 2000 random texts on every run, so a mismatch can be reproduced.
    std::mt19937 random(20240501);
    for (const QString& text : edgeTexts() + randomTexts(2000, random)) {
        // On failure only the UTF-16 length is streamed, since the text may hold controls or lone
        // surrogates that print badly.
        EXPECT_EQ(written(text), json::compact(QJsonArray{text})) << text.toStdU16String().size();
    }
}

TEST(CompactWriter, DatesNumbersAndNestingMatchQtsEncoding) {
    // The cases cover a millisecond part, the epoch, one second before it, the first and last days
    // of the four-digit year range, a two-digit year and a non-UTC offset.
    const QDateTime dates[] = {
        QDateTime::fromMSecsSinceEpoch(1714566600750, Qt::UTC),
        QDateTime::fromSecsSinceEpoch(0, Qt::UTC),
        QDateTime::fromSecsSinceEpoch(-1, Qt::UTC),
        QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(99, 12, 31), QTime(23, 59, 59), Qt::UTC),
        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC),
        QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::OffsetFromUTC, 7200),
    };
    for (const QDateTime& date : dates) {
        json::CompactWriter writer;
        writer.beginArray();
        writer.date(date);
        writer.endArray();
        EXPECT_EQ(writer.bytes(), json::compact(QJsonArray{json::fromDate(date)})) << date.toString().toStdString();
        // Matching bytes is not enough: the written text must also parse back, and equal the date
        // as isodate::wholeSeconds reduces it.
        const auto parsed = isodate::parse(json::fromDate(date).toString());
        EXPECT_TRUE(parsed && *parsed == isodate::wholeSeconds(date)) << date.toString().toStdString();
    }
    // Outside what the ISO form holds: both writers refuse rather than write a text that never reads again.
    for (const QDateTime& date :
         {QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC), QDateTime(QDate(-1, 6, 1), QTime(0, 0), Qt::UTC)}) {
        // A fresh writer for each refused date, so nothing half-written by a throw carries into
        // the next case.
        json::CompactWriter writer;
        EXPECT_THROW(writer.date(date), isodate::UnwritableDate) << date.toString().toStdString();
        EXPECT_THROW(json::fromDate(date), isodate::UnwritableDate) << date.toString().toStdString();
    }

    // Nesting check: empty array and empty object as values, INT64_MAX as the largest integer, and
    // a UUID inside a nested array, which the expected object spells in upper case without braces.
    json::CompactWriter writer;
    writer.beginObject();
    writer.key(QLatin1StringView("a"));
    writer.beginArray();
    writer.endArray();
    writer.key(QLatin1StringView("b"));
    writer.beginObject();
    writer.endObject();
    writer.key(QLatin1StringView("c"));
    writer.integer(INT64_MAX);
    writer.key(QLatin1StringView("d"));
    writer.beginArray();
    writer.integer(0);
    writer.uuid(QUuid("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"));
    writer.beginArray();
    writer.endArray();
    writer.endArray();
    writer.endObject();
    const QJsonObject object{
        {"a", QJsonArray()},
        {"b", QJsonObject()},
        {"c", qint64(INT64_MAX)},
        {"d", QJsonArray{0, "6F9619FF-8B86-D011-B42D-00C04FC964FF", QJsonArray()}},
    };
    EXPECT_EQ(writer.bytes(), json::compact(object));
}

// The id make() gives, re-derived from the revision's JSON the slow way.
template <typename T> QString idFromJson(const SyncRevision<T>& revision) {
    // The id is the digest of the body without the id field, so it is removed before hashing the
    // slow json::compact encoding.
    QJsonObject body = revision.toJson();
    body.remove("id");
    return SyncCoding::digest(json::compact(body));
}

// Checks one revision: the directly written body hashes to the id of the QJsonDocument encoding, its encoded
// size is exact, and a revision holding the caller's value instead of make's decoded copy still validates.
template <typename T> void checkRevision(const std::optional<T>& value, const QString& actor, quint64 counter) {
    // Two fake digests derived from the counter give each revision a distinct, non-empty ancestor
    // set without real ancestor revisions.
    const QSet<QString> ancestors{fakeDigest(int(counter)), fakeDigest(int(counter) + 1)};
    const auto revision = SyncRevision<T>::make(value, actor, counter, ancestors);
    EXPECT_EQ(revision.id, idFromJson(revision));
    // The state's size bound adds up these numbers instead of encoding, so each must equal the
    // slow encoding's byte length exactly.
    EXPECT_EQ(revision.validatedEncodedSize(), json::compact(revision.toJson()).size());
    // If the caller's value and make's stored copy differ in anything the encoding sees, this
    // validate throws.
    auto undecoded = revision;
    undecoded.value = value;
    EXPECT_NO_THROW(undecoded.validate());
    // Changing only the counter must make validate raise invalid, which shows the counter is part
    // of the hashed body.
    auto tampered = revision;
    tampered.counter += 1;
    EXPECT_EQ(syncErrorOf([&] { tampered.validate(); }), invalid);
}

TEST(DirectRevisionEncoding, GeneratedValuesHashAsTheirSharedEncoding) {
    // Fixed seed again; every string field picks uniformly from 200 random texts plus the edge
    // texts.
    std::mt19937 random(7);
    const QStringList texts = edgeTexts() + randomTexts(200, random);
    std::uniform_int_distribution<int> pick(0, int(texts.size()) - 1);
    const auto text = [&] { return texts[pick(random)]; };
    const QDateTime dates[] = {QDateTime::fromMSecsSinceEpoch(1714566600750, Qt::UTC),
                               QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC),
                               QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::OffsetFromUTC, -3600)};
    // The index cycles through the three dates and all entry kinds, and odd i sets a folder id
    // while even i leaves it empty, so both optional shapes get hashed.
    for (int i = 0; i < 150; ++i) {
        const VaultEntry value{
            .id = QUuid::createUuid(),
            .folderID = i % 2 ? std::optional(QUuid::createUuid()) : std::nullopt,
            .title = text(),
            .username = text(),
            .password = text(),
            .url = text(),
            .notes = text(),
            .updatedAt = dates[i % std::size(dates)],
            .kind = allEntryKinds[size_t(i) % std::size(allEntryKinds)],
            .secondSecret = text(),
            .accountHolder = text(),
            .bankName = text(),
            .iban = text(),
            .bic = text(),
        };
        // Entries use counters from 1 upward under actorA; folders use legacyActor with counter 0.
        checkRevision<VaultEntry>(value, uuidText(actorA), quint64(i + 1));
        checkRevision<Folder>(Folder{.id = value.id, .name = text()}, legacyActor, 0);
    }
    // Deletions, one of them at the largest allowed counter, check the encoding of an absent value
    // and of the counter's upper edge.
    checkRevision<VaultEntry>(std::nullopt, uuidText(actorB), maxRevisionCounter);
    checkRevision<Folder>(std::nullopt, legacyActor, 0);
}

// A date the ISO form cannot hold fails make with the writer's refusal; re-deriving such a value fails the same way.
TEST(DirectRevisionEncoding, UnreadableDateFailsAsMakeFails) {
    VaultEntry value = entry(key(1), "E");
    // Year 10000 lies past the four-digit range, so writing this date throws.
    value.updatedAt = QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_THROW(SyncRevision<VaultEntry>::make(value, legacyActor, 0, {}), isodate::UnwritableDate);
    // The value is swapped in after the revision exists, so this throw comes from validate's
    // re-encoding rather than from make.
    auto revision = legacyEntry(key(1), "E");
    revision.value = value;
    EXPECT_THROW(revision.validate(), isodate::UnwritableDate);
}

// The state's size bound is checked on a sum, not on an encoding: hold it to the encoding for varied shapes.
VaultSyncState variedState() {
    // Key(2)'s register gets a head with a non-ASCII title and two ancestors plus a deletion head;
    // sortedById puts the three heads back in id order.
    VaultSyncState state = stateWithEntries(3);
    auto& conflict = state.entries[uuidText(key(2))];
    conflict.append(SyncRevision<VaultEntry>::make(entry(key(2), QString::fromUtf8("\xc3\xa4/\xf0\x9f\x94\x91")),
                                                   uuidText(actorA), 3, {fakeDigest(1), fakeDigest(2)}));
    conflict.append(SyncRevision<VaultEntry>::make(std::nullopt, uuidText(actorB), 1, {fakeDigest(3)}));
    conflict = sortedById(conflict);
    // A folder name with a quote and a newline forces escapes, and key(8)'s folder register holds
    // only a deletion.
    state.folders.insert(uuidText(key(7)), {legacyFolder(key(7), "\"F\"\n")});
    state.folders.insert(uuidText(key(8)), {SyncRevision<Folder>::make(std::nullopt, legacyActor, 0, {})});
    return state;
}

// Pads the state with one more entry register so that its encoding has exactly the given size.
VaultSyncState padded(VaultSyncState state, qsizetype bytes, int padKey = 99) {
    // The empty pad entry is inserted first so base already counts the pad register's framing; the
    // notes then add exactly bytes - base ASCII 'x' bytes. Example: base 900 and bytes 1000 give
    // 100 'x'. The check at the end confirms the replacement revision hit the target.
    const QString padKeyText = uuidText(key(padKey));
    state.entries.insert(padKeyText, {legacyEntry(key(padKey), "")});
    const qsizetype base = json::compact(state.toJson()).size();
    VaultEntry value = entry(key(padKey), "");
    value.notes = QString(bytes - base, u'x');
    state.entries[padKeyText] = {SyncRevision<VaultEntry>::make(value, legacyActor, 0, {})};
    EXPECT_EQ(json::compact(state.toJson()).size(), bytes);
    return state;
}

TEST(DirectStateSize, BoundHoldsForVariedShapesAndForMergedStates) {
    // A state exactly at the bound must validate and one byte more must fail with limit, for an
    // empty state and for the varied one.
    const qsizetype bound = VaultSyncState::maxEncodedBytes;
    const VaultSyncState emptyMaps;
    for (const VaultSyncState& base : {emptyMaps, variedState()}) {
        EXPECT_NO_THROW(padded(base, bound).validate());
        EXPECT_EQ(syncErrorOf([&] { padded(base, bound + 1).validate(); }), limit);
    }
    // Merging: the result is measured from sizes taken while validating the inputs.
    const VaultSyncState receiver = padded(variedState(), bound / 2);
    VaultSyncState incoming = variedState();
    incoming.entries.insert(uuidText(key(50)), {legacyEntry(key(50), QString::fromUtf8("\xc3\xbc"))});
    // growth is how many bytes merging incoming adds; padding only lengthens notes of the pad
    // register, so the same growth holds for the bigger base below.
    const qsizetype merged = json::compact(receiver.merging(incoming).toJson()).size();
    const qsizetype growth = merged - json::compact(receiver.toJson()).size();
    // Padded to bound - growth + extra, the base merges to exactly bound when extra is 0 and would
    // reach bound + 1 when extra is 1, where merging must throw limit before the size check inside
    // runs.
    for (const qsizetype extra : {0, 1}) {
        const VaultSyncState big = padded(variedState(), bound - growth + extra);
        // Each base must validate alone, so a limit error can only come from the merge.
        EXPECT_EQ(syncErrorOf([&] { big.validate(); }), std::nullopt);
        const auto result = syncErrorOf([&] {
            const VaultSyncState result = big.merging(incoming);
            EXPECT_EQ(json::compact(result.toJson()).size(), bound);
        });
        EXPECT_EQ(result, extra ? std::optional(limit) : std::nullopt) << extra;
    }
}

} // namespace
} // namespace hortel
