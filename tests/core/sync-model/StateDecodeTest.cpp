/*
 * Checks three ways of reading a vault state from bytes against each other. The general path
 * parses JSON and calls fromJson. decode() is what callers use. The direct path runs CompactReader
 * through readJson and finish and reports NotCanonical as no value. Inputs come from encoded
 * sample states and from altered forms of them: single variant substitutions, reordered, pretty
 * and Qt-compact output, every truncation, foreign documents, repeated or swapped register keys,
 * and randomly damaged random states. expectAgreement runs each input against all three paths.
 * Errors count as equal only when their dynamic type name and message match.
 */
#include "core/sync-model/EdgeTexts.h"
#include "core/sync-model/RevisionFixtures.h"
#include "foundation/CompactReader.h"
#include "foundation/Json.h"
#include "sync-model/VaultSyncState.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <typeinfo>
#include <variant>

// VaultSyncState::decode() reads the compact encoding straight into a state and hands everything else to the
// general path. Whatever the bytes, its outcome must be the general path's, and it may only take the direct way
// for exactly the bytes the writer writes.
namespace hortel {
namespace {

using namespace hortel::testing;

// The CompactWriter output is the byte form that the direct path must accept, and no other.
QByteArray encoded(const VaultSyncState& state) {
    json::CompactWriter writer;
    state.writeJson(writer);
    return writer.bytes();
}

// A value, or the kind and text of the error.
using DecodeOutcome = std::variant<VaultSyncState, std::string>;

// Catches any std::exception and keeps its typeid name and what(), so two paths agree only if they
// throw the same type with the same text.
template <typename Call> DecodeOutcome outcomeOf(Call&& call) {
    try {
        return call();
    } catch (const std::exception& error) {
        return std::string(typeid(error).name()) + ": " + error.what();
    }
}

// The general path parses the bytes into a JSON object and then builds the state from it.
DecodeOutcome general(const QByteArray& bytes) {
    return outcomeOf([&] { return VaultSyncState::fromJson(json::parseObject(bytes)); });
}

// finish() makes bytes left over after the object count against the direct path. Only NotCanonical
// becomes std::nullopt, and any other exception reaches the test.
std::optional<VaultSyncState> direct(const QByteArray& bytes) {
    try {
        json::CompactReader reader(bytes);
        VaultSyncState state = VaultSyncState::readJson(reader);
        reader.finish();
        return state;
    } catch (const json::NotCanonical&) {
        return std::nullopt;
    }
}

// Equal, and to the byte: equality of texts alone ignores how they are composed.
bool identical(const VaultSyncState& a, const VaultSyncState& b) {
    return a == b && encoded(a) == encoded(b);
}

::testing::AssertionResult sameOutcome(const DecodeOutcome& a, const DecodeOutcome& b) {
    // A value on one side and an error on the other never agree.
    if (a.index() != b.index())
        return ::testing::AssertionFailure() << "one gives a value, the other an error";
    if (const auto* error = std::get_if<std::string>(&a)) {
        if (*error != std::get<std::string>(b))
            return ::testing::AssertionFailure() << *error << " vs " << std::get<std::string>(b);
        return ::testing::AssertionSuccess();
    }
    // States are compared with identical, not with ==, so texts must also encode to the same
    // bytes.
    if (!identical(std::get<VaultSyncState>(a), std::get<VaultSyncState>(b)))
        return ::testing::AssertionFailure() << "different states";
    return ::testing::AssertionSuccess();
}

// decode() agrees with the general path, and the direct reader accepts the bytes exactly when they are the
// writer's encoding of what the general path reads.
void expectAgreement(const QByteArray& bytes) {
    const DecodeOutcome expected = general(bytes);
    EXPECT_TRUE(sameOutcome(outcomeOf([&] { return VaultSyncState::decode(bytes); }), expected));
    // Null when the general path threw.
    const auto* value = std::get_if<VaultSyncState>(&expected);
    // Canonical means the general path gave a value and the writer reproduces the input bytes
    // exactly from it. For example, pretty-printed input that reads fine is still not canonical.
    const bool canonical = value && encoded(*value) == bytes;
    const auto fast = direct(bytes);
    // The direct path must accept exactly the canonical inputs, so it may neither reject the
    // writer's bytes nor take any other spelling.
    EXPECT_EQ(fast.has_value(), canonical);
    // When both paths give a value, they must match to the byte.
    if (fast && value) {
        EXPECT_TRUE(identical(*fast, *value));
    }
}

// Fills every member, all of them derived from text, so each one appears in the encoding and a
// misread member shows up as a difference.
VaultEntry fullEntry(const QUuid& id, EntryKind kind, const QString& text) {
    return VaultEntry{.id = id,
                      .folderID = key(90),
                      .title = "T" + text,
                      .username = "u" + text,
                      .password = "p" + text,
                      .url = "https://example.org/" + text,
                      .notes = text + "\n" + text,
                      .updatedAt = QDateTime(QDate(999, 2, 3), QTime(4, 5, 6), Qt::UTC),
                      .kind = kind,
                      .secondSecret = "s" + text,
                      .accountHolder = "h" + text,
                      .bankName = "b" + text,
                      .iban = "DE00 " + text,
                      .bic = "BIC" + text};
}

struct Sample {
    const char* name;
    // A state with its encoding not yet made; name labels the case in SCOPED_TRACE.
    VaultSyncState state;
};

// States whose encodings cover every member, every entry kind, deletions, conflicts, folders, texts the writer
// escapes, and values that read but do not validate.
QList<Sample> samples() {
    QList<Sample> list;
    list.append({"empty", VaultSyncState()});
    list.append({"one legacy entry", stateWithEntries(1)});

    VaultSyncState kinds;
    // n gives each kind its own key, counter and fake ancestor digest.
    int n = 1;
    for (const EntryKind kind : allEntryKinds) {
        VaultEntry value = fullEntry(key(n), kind, QStringLiteral("k%1").arg(n));
        // The second kind's entry has no folder, so the encoding without folderID is read too.
        if (n == 2)
            value.folderID.reset();
        kinds.entries.insert(uuidText(key(n)),
                             {SyncRevision<VaultEntry>::make(value, uuidText(actorA), quint64(n), {fakeDigest(n)})});
        ++n;
    }
    list.append({"every kind", kinds});

    VaultSyncState mixed = stateWithEntries(2);
    auto& conflict = mixed.entries[uuidText(key(2))];
    // A deletion by actorB at the largest counter, with two ancestors, stands beside the legacy
    // head of key(2).
    conflict.append(SyncRevision<VaultEntry>::make(std::nullopt, uuidText(actorB), maxRevisionCounter,
                                                   {fakeDigest(1), fakeDigest(2)}));
    // Sorting by id fixes the head order regardless of which digest is smaller.
    conflict = sortedById(conflict);
    mixed.entries.insert(uuidText(key(3)), {SyncRevision<VaultEntry>::make(std::nullopt, legacyActor, 0, {})});
    mixed.folders.insert(uuidText(key(7)), {legacyFolder(key(7), "Bank")});
    // A folder deletion recorded by actorA with counter 4.
    mixed.folders.insert(uuidText(key(8)), {SyncRevision<Folder>::make(std::nullopt, uuidText(actorA), 4, {})});
    list.append({"conflict, deletions and folders", mixed});

    VaultSyncState texts;
    const QStringList edges = edgeTexts();
    for (int i = 0; i < edges.size(); ++i) {
        const QUuid id = key(100 + i);
        // Each edge text gets its own key from 100 on and is used both as entry text and as folder
        // name.
        texts.entries.insert(uuidText(id), {SyncRevision<VaultEntry>::make(fullEntry(id, EntryKind::secret, edges[i]),
                                                                           legacyActor, 0, {})});
        texts.folders.insert(uuidText(id), {legacyFolder(id, edges[i])});
    }
    list.append({"escaped and non-ASCII texts", texts});

    // Shapes that read and fail validation afterwards: the reader does not judge them.
    VaultSyncState odd;
    // The smallest qint64 schema is still a well-formed number.
    odd.schema = std::numeric_limits<qint64>::min();
    odd.entries.insert(QString(), {});
    // A lower-case register key holds a value whose id is a different key.
    odd.entries.insert(uuidText(key(1)).toLower(), {legacyEntry(key(2), "other id")});
    // A register key with a quote, a backslash, a newline, multi-byte UTF-8 and a lone surrogate
    // QChar, which the writer has to escape.
    odd.entries.insert(QString::fromUtf8("\"\\\n\xc3\xa4\xf0\x9f\x94\x91") + QChar(0xd800), {});
    // The id is not a digest, the actor is an edge text, and the ancestors are all the edge texts.
    SyncRevision<Folder> forged{.id = "not a digest", .actor = edges[4], .counter = 0, .ancestors = edges};
    // The same revision twice in one register.
    odd.folders.insert("x", {forged, forged});
    list.append({"invalid but well formed", odd});

    VaultSyncState large;
    large.schema = std::numeric_limits<qint64>::max();
    list.append({"largest schema", large});
    return list;
}

TEST(StateDecode, CanonicalBytesReadDirectlyAsTheWrittenState) {
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        const QByteArray bytes = encoded(sample.state);
        const auto fast = direct(bytes);
        ASSERT_TRUE(fast.has_value());
        EXPECT_TRUE(identical(*fast, sample.state));
        EXPECT_TRUE(identical(VaultSyncState::decode(bytes), sample.state));
        expectAgreement(bytes);
    }
}

// A JSON value written with members in descending order, arrays as they are.
QByteArray reversed(const QJsonValue& value) {
    // QJsonObject::keys() is sorted, so walking it backwards writes the members in descending
    // order.
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QByteArray out = "{";
        const QStringList keys = object.keys();
        for (auto it = keys.crbegin(); it != keys.crend(); ++it) {
            // out starts as "{", so a comma goes before every member except the first.
            if (out.size() > 1)
                out += ',';
            // Compacting a one-element array and stripping its brackets gives the key as an
            // escaped JSON string. For example, ["a"] becomes "a" with its quotes.
            out += json::compact(QJsonArray{*it}).mid(1).chopped(1) + ':' + reversed(object.value(*it));
        }
        return out + '}';
    }
    if (value.isArray()) {
        QByteArray out = "[";
        for (const QJsonValue& element : value.toArray()) {
            if (out.size() > 1)
                out += ',';
            out += reversed(element);
        }
        return out + ']';
    }
    // Scalars use the same array trick for their JSON spelling.
    return json::compact(QJsonArray{value}).mid(1).chopped(1);
}

// Each variant replaces the first occurrence of `from` in the sample's bytes with `to`.
struct Variant {
    const char* what;
    QByteArray from;
    QByteArray to;
};

// Spellings the writer never produces, each one of them: whitespace, unknown or null members,
// other number forms, duplicate members, needless or upper-case escapes, malformed UTF-8, other
// id, date and kind forms, wrong structure and bytes around the document. The general path may
// accept or reject each, and decode() must do the same.
const Variant variants[] = {
    {"space after the brace", "{\"entries\"", "{ \"entries\""},
    {"space after a colon", "\"schema\":", "\"schema\": "},
    {"line break before the end", "}}", "}\n}"},
    {"unknown member of the state", "{\"entries\"", "{\"aaa\":1,\"entries\""},
    {"unknown member of a revision", "\"actor\":", "\"aa\":true,\"actor\":"},
    {"unknown member of an entry", "\"accountHolder\":", "\"a\":[],\"accountHolder\":"},
    {"null folder", "\"iban\":", "\"folderID\":null,\"iban\":"},
    {"null value", "\",\"value\":", "\",\"value\":null,\"x\":"},
    {"null schema", "\"schema\":1", "\"schema\":null"},
    {"schema 1.0", "\"schema\":1", "\"schema\":1.0"},
    {"schema 1e0", "\"schema\":1", "\"schema\":1e0"},
    {"schema 01", "\"schema\":1", "\"schema\":01"},
    {"schema -0", "\"schema\":1", "\"schema\":-0"},
    {"schema +1", "\"schema\":1", "\"schema\":+1"},
    {"schema 2^63", "\"schema\":1", "\"schema\":9223372036854775808"},
    {"schema 1e300", "\"schema\":1", "\"schema\":1e300"},
    {"schema as text", "\"schema\":1", "\"schema\":\"1\""},
    {"counter 0.0", "\"counter\":0", "\"counter\":0.0"},
    {"counter -1", "\"counter\":0", "\"counter\":-1"},
    {"counter 1.5", "\"counter\":0", "\"counter\":1.5"},
    {"counter 2^64", "\"counter\":0", "\"counter\":18446744073709551616"},
    {"duplicate text member", "\"title\":", "\"title\":\"X\",\"title\":"},
    {"duplicate schema", "\"schema\":1", "\"schema\":2,\"schema\":1"},
    {"letters escaped", "\"title\":\"", "\"title\":\"\\u0041\\u0062"},
    {"solidus escaped", "\"title\":\"", "\"title\":\"\\/"},
    {"upper-case control escape", "\"title\":\"", "\"title\":\"\\u001F"},
    {"newline as \\u escape", "\"title\":\"", "\"title\":\"\\u000a"},
    {"escaped surrogate pair", "\"title\":\"", "\"title\":\"\\ud83d\\udd11"},
    {"lone surrogate upper case", "\"title\":\"", "\"title\":\"\\uD800"},
    {"raw control character", "\"title\":\"", "\"title\":\"\x01"},
    {"raw tab", "\"title\":\"", "\"title\":\"\t"},
    {"truncated UTF-8", "\"title\":\"", "\"title\":\"\xc3"},
    {"overlong UTF-8", "\"title\":\"", "\"title\":\"\xc0\xaf"},
    {"UTF-8 surrogate", "\"title\":\"", "\"title\":\"\xed\xa0\x80"},
    {"beyond U+10FFFF", "\"title\":\"", "\"title\":\"\xf4\x90\x80\x80"},
    {"lower-case entry id", "\"id\":\"AAAAAAAA", "\"id\":\"aaaaaaaa"},
    {"braced entry id", "\"id\":\"AAAAAAAA-0000-4000-8000-000000000001\"",
     "\"id\":\"{AAAAAAAA-0000-4000-8000-000000000001}\""},
    {"date with offset", "T12:30:00Z", "T14:30:00+02:00"},
    {"date with fraction", "T12:30:00Z", "T12:30:00.000Z"},
    {"impossible date", "2024-05-01T", "2024-02-30T"},
    {"leap second", "T12:30:00Z", "T12:30:60Z"},
    {"unknown kind", "\"kind\":\"login\"", "\"kind\":\"Login\""},
    {"missing member", "\"url\":\"\",", ""},
    {"entries as array", "{\"entries\":{", "{\"entries\":[{"},
    {"register not an array", "\":[{\"actor\"", "\":{\"actor\""},
    {"head not an object", "\":[{\"actor\"", "\":[1,{\"actor\""},
    {"ancestor not a text", "\"ancestors\":[]", "\"ancestors\":[1]"},
    {"trailing comma", "}]}", "},]}"},
    {"trailing garbage", "\"schema\":1}", "\"schema\":1}x"},
    {"trailing space", "\"schema\":1}", "\"schema\":1} "},
    {"trailing zero byte", "\"schema\":1}", QByteArray("\"schema\":1}\0", 12)},
    {"second document", "\"schema\":1}", "\"schema\":1}{}"},
    {"leading byte-order mark", "{\"entries\"", "\xef\xbb\xbf{\"entries\""},
};

// A state whose encoding holds every substring the variants replace.
VaultSyncState variantBase() {
    // The entry under key(1) has a folder and its folder register exists, so the encoding contains
    // folderID, iban and the other substrings the variants target.
    VaultSyncState state;
    VaultEntry value = entry(key(1), "E1");
    value.folderID = key(9);
    state.entries.insert(uuidText(key(1)), {SyncRevision<VaultEntry>::make(value, legacyActor, 0, {})});
    state.entries.insert(uuidText(key(2)), {legacyEntry(key(2), "E2")});
    state.folders.insert(uuidText(key(9)), {legacyFolder(key(9), "F")});
    return state;
}

TEST(StateDecode, EveryVariantGivesTheGeneralOutcome) {
    const QByteArray bytes = encoded(variantBase());
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.what);
        // A variant whose from text is missing would test nothing, so the test stops.
        ASSERT_TRUE(bytes.contains(variant.from));
        QByteArray changed = bytes;
        // Replaces only the first occurrence, as the Variant comment states.
        changed.replace(changed.indexOf(variant.from), variant.from.size(), variant.to);
        // Every variant differs from the writer's bytes, so the direct path must refuse it.
        EXPECT_FALSE(direct(changed).has_value());
        expectAgreement(changed);
    }
}

TEST(StateDecode, ReorderedIndentedTruncatedAndForeignInputsGiveTheGeneralOutcome) {
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        const QByteArray bytes = encoded(sample.state);
        const QJsonObject object = json::parseObject(bytes);
        // The same content in descending member order is never canonical, yet decode() must still
        // read it as the general path does.
        expectAgreement(reversed(object));
        expectAgreement(json::pretty(object));
        // Qt's own compact output can be canonical or not, and expectAgreement decides which
        // applies and checks it.
        expectAgreement(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    const QByteArray bytes = encoded(variantBase());
    // Every proper prefix, including the empty one, must be refused directly and agree otherwise.
    for (qsizetype length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(direct(bytes.first(length)).has_value());
        expectAgreement(bytes.first(length));
    }
    // Documents that are not states, or are missing members, must fail or succeed in the same way
    // as on the general path.
    for (const QByteArray& foreign : {QByteArray("[]"), QByteArray("null"), QByteArray("{}"), QByteArray("\"x\""),
                                      QByteArray("{\"entries\":{},\"folders\":{}}")})
        expectAgreement(foreign);
}

// Two registers under one key: the general path keeps the last.
TEST(StateDecode, RepeatedOrUnsortedRegisterKeysGiveTheGeneralOutcome) {
    VaultSyncState state = stateWithEntries(2);
    const QByteArray first = uuidText(key(1)).toLatin1();
    const QByteArray second = uuidText(key(2)).toLatin1();
    QByteArray repeated = encoded(state);
    // Replaces every occurrence, so the register key and the entry id inside it both become
    // key(1).
    repeated.replace(second, first);
    expectAgreement(repeated);
    QByteArray swapped = encoded(state);
    // "#" holds the first key while the second takes its place, which leaves the register keys in
    // descending order.
    swapped.replace(first, "#").replace(second, first).replace("#", second);
    expectAgreement(swapped);
    // Neither a repeated key nor an out-of-order key is canonical.
    EXPECT_FALSE(direct(repeated).has_value());
    EXPECT_FALSE(direct(swapped).has_value());
}

// Random states over awkward texts read back directly; random damage to their bytes never separates the paths.
TEST(StateDecode, RandomStatesRoundTripAndRandomDamageAgrees) {
    // A fixed seed, shown in the trace, so that a failing round can be rerun.
    const unsigned seed = 20261214;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const QStringList texts = edgeTexts() + randomTexts(100, random);
    // Uniform in [0, count - 1], so count must be at least 1.
    const auto pick = [&random](auto count) { return std::uniform_int_distribution<qsizetype>(0, count - 1)(random); };
    const auto text = [&] { return texts[pick(texts.size())]; };
    const auto digests = [&] {
        QStringList ancestors;
        // Zero to three ancestors, seven in eight of them digests and the rest arbitrary texts.
        for (qsizetype i = pick(4); i > 0; --i)
            ancestors.append(pick(8) ? fakeDigest(int(pick(1000))) : text());
        return ancestors;
    };
    for (int round = 0; round < 20; ++round) {
        VaultSyncState state;
        // Zero to eleven registers with one to three heads each; three heads in four carry a
        // value.
        for (qsizetype i = pick(12); i > 0; --i) {
            const QUuid id = QUuid::createUuid();
            VaultSyncState::Heads<VaultEntry> heads;
            for (qsizetype h = 1 + pick(3); h > 0; --h) {
                std::optional<VaultEntry> value;
                if (pick(4)) {
                    // Only the first three entry kinds are drawn here.
                    value = fullEntry(id, allEntryKinds[size_t(pick(3))], text());
                    value->title = text();
                    value->notes = text();
                    value->updatedAt = QDateTime::fromSecsSinceEpoch(qint64(pick(253402300799)), Qt::UTC);
                    if (pick(2))
                        value->folderID.reset();
                }
                // Counters are either below 1000 or the largest allowed, to reach both number
                // widths.
                heads.append({.id = fakeDigest(int(pick(1000))),
                              .actor = pick(2) ? legacyActor : text(),
                              .counter = quint64(pick(2) ? pick(1000) : qsizetype(maxRevisionCounter)),
                              .ancestors = digests(),
                              .value = value});
            }
            // One register key in eight is an arbitrary text rather than a UUID.
            state.entries.insert(pick(8) ? uuidText(id) : text(), heads);
        }
        for (qsizetype i = pick(4); i > 0; --i) {
            const QUuid id = QUuid::createUuid();
            std::optional<Folder> value;
            if (pick(3))
                value = Folder{.id = id, .name = text()};
            // Folder heads set only the id, ancestors and value, so actor and counter keep their
            // defaults.
            state.folders.insert(uuidText(id),
                                 {{.id = fakeDigest(int(pick(1000))), .ancestors = digests(), .value = value}});
        }
        const QByteArray bytes = encoded(state);
        const auto fast = direct(bytes);
        // Random states need not validate but must still read directly, and the bytes are printed
        // when they do not.
        ASSERT_TRUE(fast.has_value()) << bytes.toStdString();
        EXPECT_TRUE(identical(*fast, state));
        expectAgreement(bytes);
        for (int damage = 0; damage < 20; ++damage) {
            QByteArray changed = bytes;
            const qsizetype at = pick(changed.size());
            // Overwrites a byte, removes one to three bytes, or inserts a byte, each chosen with
            // equal chance.
            switch (pick(3)) {
            case 0:
                changed[at] = char(pick(256));
                break;
            case 1:
                changed.remove(at, 1 + pick(3));
                break;
            default:
                changed.insert(at, char(pick(256)));
            }
            // Without its date an entry reads as of the moment of reading: two readings differ.
            if (changed.count("\"updatedAt\":\"") == bytes.count("\"updatedAt\":\""))
                expectAgreement(changed);
        }
    }
}

} // namespace
} // namespace hortel
