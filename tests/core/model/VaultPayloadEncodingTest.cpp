/*
 * Checks that the direct byte writers used for sealing produce exactly json::compact of the
 * toJson() object form. PayloadGenerator builds payloads of random shape from a seeded mt19937, so
 * each run generates the same sequence. The tests compare encodedForSealing() and CompactWriter
 * output against the object form over many generated payloads. They check that dates and counters
 * the object form refuses are refused by the direct path too. They also check that a cached
 * EncodedSyncState is reused only for the very state it was encoded from.
 */
#include "model/VaultPayload.h"

#include "core/sync-model/RevisionFixtures.h"
#include "foundation/IsoDate.h"
#include "foundation/Json.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/VaultSyncError.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

// The sealed payload and the commit plaintext are written directly, without QJsonDocument. These tests hold the
// direct bytes to json::compact(toJson()) over generated payloads of every shape.
namespace hortel {
namespace {

// Every random decision goes through count(), so a given seed and the same call order always give
// the same payloads.
class PayloadGenerator {
public:
    // With onlyWritableDates, every date has a text that reads back, so that whole payloads can be written.
    explicit PayloadGenerator(unsigned seed, bool onlyWritableDates = false)
        : random(seed), onlyWritableDates(onlyWritableDates) {}

    // Each of the four optional members is present half the time, so absent, empty and filled
    // optionals all occur.
    VaultPayload payload() {
        VaultPayload result;
        for (int n = count(4); n > 0; --n)
            result.folders.append(folder());
        for (int n = count(6); n > 0; --n)
            result.entries.append(entry());
        if (chance())
            result.syncState = state();
        if (chance())
            result.syncOutbox = pendingFiles();
        if (chance())
            result.syncSeen = texts();
        if (chance())
            result.cloudKitSync = cloudState();
        return result;
    }

    // One state in eight gets a schema other than the default, including negative and maximum
    // values.
    VaultSyncState state() {
        VaultSyncState result;
        if (chance(8))
            result.schema = pick<qint64>({0, 2, -1, INT64_MAX});
        for (int n = count(5); n > 0; --n)
            result.entries.insert(registerKey(), heads<VaultEntry>());
        for (int n = count(3); n > 0; --n)
            result.folders.insert(registerKey(), heads<Folder>());
        return result;
    }

private:
    // Shared by every generator method; the order of calls fixes what each later call produces.
    std::mt19937 random;
    bool onlyWritableDates;

    // Uniform over 0 to most inclusive; count(4) gives one of five values.
    int count(int most) { return std::uniform_int_distribution<int>(0, most)(random); }
    // True one time in `in`.
    bool chance(int in = 2) { return count(in - 1) == 0; }
    // Picks one item uniformly; the list must not be empty, or count(-1) is called.
    template <typename T> T pick(std::initializer_list<T> items) { return items.begin()[count(int(items.size()) - 1)]; }

    // Controls, quote, backslash, solidus, DEL, umlauts, three-byte characters, emoji and lone surrogates.
    QString text() {
        static const char16_t pool[] = {0x0,   0x1,   0x9,    0xa,    0x1f,   'a',    'Z',    '0',    ' ',
                                        '/',   '"',   '\\',   0x7f,   0xe4,   0xf6,   0xfc,   0xdf,   0xc4,
                                        0x7ff, 0x800, 0x20ac, 0xfeff, 0xd83d, 0xde00, 0xd800, 0xdc00, 0xffff};
        QString result;
        // Produces 0 to 12 pieces; a lone surrogate next to another unit can form an accidental
        // pair or stay unpaired.
        for (int n = count(12); n > 0; --n) {
            // One time in six the emoji is appended whole, so valid surrogate pairs occur beside
            // the lone ones from the pool.
            if (chance(6))
                result.append(QString::fromUtf8("\xf0\x9f\x94\x91"));
            else
                result.append(QChar(pool[count(int(std::size(pool)) - 1)]));
        }
        return result;
    }

    QStringList texts() {
        QStringList result;
        for (int n = count(4); n > 0; --n)
            result.append(text());
        return result;
    }

    // Returns 0 to 20 bytes, each drawn from the full 0 to 255 range.
    QByteArray bytes() {
        QByteArray result;
        for (int n = count(20); n > 0; --n)
            result.append(char(count(255)));
        return result;
    }

    // One identifier in ten is null, covering the all-zero text form.
    QUuid uuid() {
        if (chance(10))
            return QUuid();
        // Raw mt19937 output is cut down to each field's width.
        return QUuid(quint32(random()), quint16(random()), quint16(random()), quint8(random()), quint8(random()),
                     quint8(random()), quint8(random()), quint8(random()), quint8(random()), quint8(random()),
                     quint8(random()));
    }

    QDateTime date() {
        // Whole seconds, fractions, before 1970, and years the fixed form cannot hold.
        const qint64 msecs = onlyWritableDates
                                 ? pick<qint64>({0, 1714566600000, 1714566600750, -1, -1500, -62135596800000})
                                 : pick<qint64>({0, 1714566600000, 1714566600750, -1, -1500, 253402300799999,
                                                 253402300800000, -62135596800001, -62135596800000});
        // Half the dates also move forward by up to 1,000,000 whole seconds; the shift never goes
        // backward, so the writable list never moves below its smallest value.
        return QDateTime::fromMSecsSinceEpoch(msecs + (chance() ? 0 : qint64(count(1000000)) * 1000), Qt::UTC);
    }

    Folder folder() { return Folder{.id = uuid(), .name = text()}; }

    VaultEntry entry() {
        // Every text field is filled, so escaping is exercised in each member the entry writes.
        VaultEntry result{.id = uuid(), .title = text(), .username = text(), .password = text()};
        if (chance())
            result.folderID = uuid();
        result.url = text();
        result.notes = text();
        result.updatedAt = date();
        result.kind = pick({EntryKind::login, EntryKind::secret, EntryKind::bankAccount});
        result.secondSecret = text();
        result.accountHolder = text();
        result.bankName = text();
        result.iban = text();
        result.bic = text();
        return result;
    }

    // One key in three is arbitrary text; the rest are upper-case identifiers without braces.
    QString registerKey() {
        if (chance(3))
            return text();
        return uuid().toString(QUuid::WithoutBraces).toUpper();
    }

    template <typename T> T value();

    // Conflicts are several heads; deletions are heads without value.
    template <typename T> QList<SyncRevision<T>> heads() {
        QList<SyncRevision<T>> result;
        // The loop runs while n >= 0, so each key gets 1 to 4 revisions and is never empty.
        for (int n = count(3); n >= 0; --n) {
            SyncRevision<T> revision;
            // One id in four is free text; the rest are digests of random bytes.
            revision.id = chance(4) ? text() : SyncCoding::digest(bytes());
            revision.actor = chance() ? QStringLiteral("legacy") : text();
            // The list covers 0, a value just past 32 bits, and the largest counter the writers
            // accept.
            revision.counter = pick<quint64>({0, 1, 2, 4294967296, maxRevisionCounter});
            for (int a = count(3); a > 0; --a)
                revision.ancestors.append(chance() ? SyncCoding::digest(bytes()) : text());
            // Two revisions in three carry a value; the rest are deletions.
            if (!chance(3))
                revision.value = value<T>();
            result.append(revision);
        }
        return result;
    }

    QList<SyncPendingFile> pendingFiles() {
        QList<SyncPendingFile> result;
        for (int n = count(3); n > 0; --n)
            result.append(SyncPendingFile{text(), bytes()});
        return result;
    }

    VaultCloudKitSyncState cloudState() {
        const VaultCloudKitConfiguration configuration{text(), QStringLiteral("org.example.app"),
                                                       QStringLiteral("iCloud.org.example.app"),
                                                       pick({VaultCloudKitConfiguration::Environment::development,
                                                             VaultCloudKitConfiguration::Environment::production}),
                                                       QStringLiteral("VaultCipherJournalV1")};
        // The sync state starts with an empty seen set and no checkpoint, and both are filled in
        // below.
        VaultCloudKitSyncState result{{configuration, bytes()}, text(), pendingFiles(), {}, std::nullopt};
        for (const QString& name : texts())
            result.seen.insert(name);
        if (chance())
            result.checkpoint = bytes();
        return result;
    }
};

// Specialisations let heads<T>() produce the matching value type for entries and folders.
template <> Folder PayloadGenerator::value<Folder>() {
    return folder();
}
template <> VaultEntry PayloadGenerator::value<VaultEntry>() {
    return entry();
}

// Runs a record's direct writer alone and returns its compact bytes.
QByteArray written(const auto& record) {
    json::CompactWriter writer;
    record.writeJson(writer);
    return writer.bytes();
}

// Only UnwritableDate counts as refusal; any other exception escapes and fails the test.
template <typename Write> bool refusesDate(Write&& write) {
    try {
        write();
    } catch (const isodate::UnwritableDate&) {
        return true;
    }
    return false;
}

// Dates without a text that reads back are refused alike by both writers; sealing refuses them as a limit.
TEST(PayloadEncoding, DirectBytesEqualTheSortedEncodingOfGeneratedPayloads) {
    // The fixed seed makes every failing payload number reproducible.
    PayloadGenerator generator(20240501);
    int refused = 0;
    for (int i = 0; i < 400; ++i) {
        const VaultPayload payload = generator.payload();
        // The object form is the reference, and when it refuses a date, sealing must refuse it as
        // a sync limit rather than throw UnwritableDate.
        if (refusesDate([&] { json::compact(payload.toJson()); })) {
            ASSERT_EQ(testing::syncErrorOf([&] { payload.encodedForSealing(); }), testing::limit) << "payload " << i;
            ++refused;
        } else {
            ASSERT_EQ(payload.encodedForSealing(), json::compact(payload.toJson())) << "payload " << i;
        }
        if (!payload.syncState)
            continue;
        const VaultSyncState& state = *payload.syncState;
        // The state's own direct writer is checked separately, because a refused date in the
        // entries list would otherwise hide the state check.
        if (refusesDate([&] { json::compact(state.toJson()); }))
            ASSERT_TRUE(refusesDate([&] { written(state); })) << "state " << i;
        else
            ASSERT_EQ(written(state), json::compact(state.toJson())) << "state " << i;
    }
    // Both bounds make sure refused and written payloads each occur often enough to test both
    // branches.
    EXPECT_GT(refused, 10);
    EXPECT_LT(refused, 390);
}

// A commit's encoding of the state is reused for the payload that carries the very same state, and never for
// a state that has changed since, even by one revision.
TEST(PayloadEncoding, KnownStateBytesAreReusedOnlyForThatVeryState) {
    // Only writable dates here, so encodedForSealing never throws and every comparison reaches its
    // bytes.
    PayloadGenerator generator(20241214, true);
    int reused = 0;
    for (int i = 0; i < 200; ++i) {
        VaultPayload payload = generator.payload();
        // The cache only matters for a non-empty state, so payloads without one are skipped.
        if (!payload.syncState || payload.syncState->entries.isEmpty())
            continue;
        const QByteArray expected = json::compact(payload.toJson());
        // The known encoding is made from the payload's own state, so it must apply and give the
        // same bytes as a fresh encoding.
        const EncodedSyncState known{*payload.syncState, SecureBytes(written(*payload.syncState))};
        ASSERT_TRUE(known.encodes(*payload.syncState));
        ASSERT_EQ(payload.encodedForSealing(&known), expected) << "payload " << i;
        ++reused;

        // Any write detaches the copy from the known state, whose bytes then no longer apply.
        auto& heads = payload.syncState->entries.first();
        // Writing through the payload's copy changes a revision, so the cached bytes no longer
        // describe this state.
        heads.first().actor = QStringLiteral("legacy");
        EXPECT_FALSE(known.encodes(*payload.syncState));
        EXPECT_EQ(payload.encodedForSealing(&known), json::compact(payload.toJson())) << "payload " << i;
        // A cache of the empty state must not stand in for this non-empty state.
        const EncodedSyncState stale{VaultSyncState(), SecureBytes(written(VaultSyncState()))};
        EXPECT_EQ(payload.encodedForSealing(&stale), json::compact(payload.toJson())) << "payload " << i;
    }
    EXPECT_GT(reused, 10);
}

// Two empty states share their empty maps, so sharing alone does not make a cache apply: one that holds no
// bytes yet (nothing sealed in this session) must never stand in for the state.
TEST(PayloadEncoding, KnownStateBytesOfEmptyAndFilledStatesApplyOnlyToTheirOwnState) {
    // A state with one folder revision, the counterpart of the empty state in the cases below.
    VaultSyncState filled;
    filled.setFolder(QUuid::createUuid(), Folder{.name = QStringLiteral("Bank")}, {}, QUuid::createUuid(), 1);
    const auto sealed = [](const VaultSyncState& state) {
        return EncodedSyncState{state, SecureBytes(written(state))};
    };
    // A default EncodedSyncState stands for a session in which nothing has been sealed yet.
    const auto nothingSealed = [] { return EncodedSyncState(); };
    struct Case {
        const char* name;
        std::function<EncodedSyncState()> known;
        VaultSyncState state;
    };
    const Case cases[] = {
        {"nothing sealed, empty state", nothingSealed, VaultSyncState()},
        {"nothing sealed, filled state", nothingSealed, filled},
        {"empty state sealed, empty state", [&] { return sealed(VaultSyncState()); }, VaultSyncState()},
        {"empty state sealed, filled state", [&] { return sealed(VaultSyncState()); }, filled},
        {"filled state sealed, empty state", [&] { return sealed(filled); }, VaultSyncState()},
        {"filled state sealed, filled state", [&] { return sealed(filled); }, filled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every combination must give the fresh encoding, whether the cached bytes are reused or
        // rebuilt.
        const EncodedSyncState known = c.known();
        VaultPayload payload;
        payload.syncState = c.state;
        // An empty outbox makes both optionals present, so the state is written between other
        // members.
        payload.syncOutbox = QList<SyncPendingFile>();
        EXPECT_EQ(payload.encodedForSealing(&known), json::compact(payload.toJson()));
    }
}

TEST(PayloadEncoding, AbsentEmptyAndPresentOptionalsAreWrittenApart) {
    VaultPayload payload;
    // With no optionals set, exactly the two list members are written, with keys in sorted order.
    EXPECT_EQ(payload.encodedForSealing(), QByteArray(R"({"entries":[],"folders":[]})"));
    payload.syncOutbox = QList<SyncPendingFile>();
    payload.syncSeen = QStringList();
    payload.syncState = VaultSyncState();
    // Empty lists are written as [], and an empty state still writes schema 1 with empty maps.
    EXPECT_EQ(payload.encodedForSealing(), QByteArray(R"({"entries":[],"folders":[],"syncOutbox":[],"syncSeen":[],)"
                                                      R"("syncState":{"entries":{},"folders":{},"schema":1}})"));
    EXPECT_EQ(payload.encodedForSealing(), json::compact(payload.toJson()));
}

TEST(PayloadEncoding, CounterBeyondTheIntegerRangeIsRefusedLikeTheObjectForm) {
    VaultPayload payload;
    payload.syncState = VaultSyncState();
    auto revision = SyncRevision<Folder>{.id = SyncCoding::digest("x"), .actor = QStringLiteral("legacy")};
    // One past the largest counter the writers accept.
    revision.counter = maxRevisionCounter + 1;
    payload.syncState->folders.insert(QStringLiteral("key"), {revision});
    // Both the object form and the direct writer refuse the counter with the same error type.
    EXPECT_THROW(payload.toJson(), VaultSyncError);
    EXPECT_THROW(payload.encodedForSealing(), VaultSyncError);
}

// Sealed, a date without a text that reads back would leave a vault that no longer opens.
TEST(PayloadEncoding, DateWithoutATextThatReadsBackIsRefusedBeforeSealing) {
    VaultEntry late{.title = QStringLiteral("a")};
    // 23:30 at offset -01:00 is 00:30 UTC on the first day of year 10000, which has no text that
    // reads back.
    late.updatedAt = QDateTime(QDate(9999, 12, 31), QTime(23, 30), Qt::OffsetFromUTC, -3600);
    VaultPayload listed;
    listed.entries = {late};
    VaultPayload recorded;
    recorded.syncState = VaultSyncState();
    auto revision = SyncRevision<VaultEntry>{.id = SyncCoding::digest("x"), .actor = QStringLiteral("legacy")};
    revision.value = late;
    recorded.syncState->entries.insert(QStringLiteral("key"), {revision});
    // The same date is refused whether it sits in the entry list or inside a sync revision.
    for (const VaultPayload& payload : {listed, recorded}) {
        EXPECT_EQ(testing::syncErrorOf([&] { payload.encodedForSealing(); }), testing::limit);
        EXPECT_THROW(payload.toJson(), isodate::UnwritableDate);
    }
}

TEST(PayloadEncoding, WriterHandsItsBytesOverAndStartsAfresh) {
    json::CompactWriter writer;
    Folder{.id = QUuid(), .name = QStringLiteral("a")}.writeJson(writer);
    // take() returns the bytes and resets the writer.
    const QByteArray first = writer.take();
    EXPECT_EQ(first, QByteArray(R"({"id":"00000000-0000-0000-0000-000000000000","name":"a"})"));
    EXPECT_TRUE(writer.bytes().isEmpty());
    writer.beginArray();
    writer.endArray();
    // The new array carries nothing over from the first object, so no separator or leftover state
    // remains.
    EXPECT_EQ(writer.bytes(), QByteArray("[]"));
}

} // namespace
} // namespace hortel
