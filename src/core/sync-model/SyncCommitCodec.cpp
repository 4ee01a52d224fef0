#include "sync-model/SyncCommitCodec.h"

#include "foundation/Base64.h"
#include "foundation/CacheCheck.h"
#include "foundation/Json.h"
#include "foundation/SecureBytes.h"
#include "foundation/UuidText.h"
#include "model/VaultCrypto.h"
#include "model/VaultEnvelope.h"
#include "model/VaultEnvelopeValidation.h"
#include "sync-model/SyncCoding.h"
#include "sync-model/VaultSyncError.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringView>

#include <algorithm>
#include <optional>

namespace hortel::SyncCommitCodec {
namespace {

// Both texts are frozen: the identifier names vault folders and records, and every sealed commit
// authenticates the prefix. Changing either orphans every existing vault's sync data.
constexpr char vaultIdLabel[] = "hortel-vault-id:1";
constexpr char aadPrefix[] = "hortel-commit:";
static_assert(sizeof vaultIdLabel - 1 == 17);
static_assert(sizeof aadPrefix - 1 == 14);

constexpr QLatin1String bootstrapPrefix("bootstrap-");
constexpr QLatin1String bootstrapExtension(".json");
constexpr QLatin1String commitExtension(".commit");
constexpr qsizetype bootstrapStemLength = 74;
constexpr qsizetype commitStemLength = 101;
constexpr qsizetype commitIdLength = 36;
constexpr qsizetype digestLength = 64;
// {"cipher":"","id":"","schema":1,"vault":""}
constexpr qsizetype headerFrameBytes = 43;

bool isBootstrap(QStringView name) {
    return name.startsWith(bootstrapPrefix);
}

bool hasForbiddenCharacter(QStringView name) {
    // Over code points, so that format characters outside the basic plane are caught too.
    for (const char32_t point : name.toUcs4()) {
        if (point == U'/' || point == U'\\')
            return true;
        const QChar::Category category = QChar::category(point);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

// What a file-sync tool puts between the stem and the extension of its second copy of a file: " (" + anything +
// ")", or Syncthing's conflict copy ".sync-conflict-" + date + "-" + time + "-" + the short id of the device
// that wrote it.
bool isProviderCopySuffix(QStringView rest) {
    static const QRegularExpression syncthingConflict(
        QRegularExpression::anchoredPattern(QStringLiteral("\\.sync-conflict-[0-9]{8}-[0-9]{6}-[A-Za-z0-9]{7}")));
    return (rest.startsWith(u" (") && rest.endsWith(u')')) || syncthingConflict.match(rest).hasMatch();
}

// The lower-case canonical text of a UUID, and nothing else.
bool isCommitId(QStringView text) {
    const auto uuid = parseUuidText(text);
    return uuid && uuidText(*uuid).toLower() == text;
}

bool isValidStem(QStringView stem, bool bootstrap) {
    if (bootstrap)
        return SyncCoding::isDigest(stem.sliced(bootstrapPrefix.size()));
    return isCommitId(stem.first(commitIdLength)) && stem[commitIdLength] == u'-' &&
           SyncCoding::isDigest(stem.last(digestLength));
}

// Printable ASCII without a backslash. Megabytes of base64 pass here: every byte is looked at, without an early
// way out, so that the compiler checks many at once.
bool isPlainText(QByteArrayView text) {
    unsigned char outside = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        outside |= static_cast<unsigned char>(byte < 0x20 || byte > 0x7e || byte == '\\');
    }
    return outside == 0;
}

// A header with its cipher text as the Latin-1 bytes the box is decoded from, where it was asked for.
struct ReadHeader {
    qint64 schema = 0;
    QString vault;
    QString id;
    QByteArray cipher;

    friend bool operator==(const ReadHeader&, const ReadHeader&) = default;
};

// The header exactly as seal() writes it, {"cipher":"…","id":"…","schema":1,"vault":"…"} with plain printable
// ASCII strings, read straight from the bytes: no text copy of the megabytes of base64. Anything else is left to
// the JSON reader.
std::optional<ReadHeader> compactHeader(QByteArrayView bytes, bool withCipher) {
    const auto literal = [&](QByteArrayView expected) {
        if (!bytes.startsWith(expected))
            return false;
        bytes = bytes.sliced(expected.size());
        return true;
    };
    // A string's text up to its closing quote, where reading it as JSON gives the same characters.
    const auto plainText = [&]() -> std::optional<QByteArrayView> {
        const qsizetype end = bytes.indexOf('"');
        if (end < 0)
            return std::nullopt;
        const QByteArrayView text = bytes.first(end);
        if (!isPlainText(text))
            return std::nullopt;
        bytes = bytes.sliced(end + 1);
        return text;
    };
    ReadHeader header;
    header.schema = headerSchema;
    if (!literal("{\"cipher\":\""))
        return std::nullopt;
    const auto cipher = plainText();
    if (!cipher || !literal(",\"id\":\""))
        return std::nullopt;
    const auto id = plainText();
    if (!id || !literal(",\"schema\":1,\"vault\":\""))
        return std::nullopt;
    const auto vault = plainText();
    if (!vault || !literal("}") || !bytes.isEmpty())
        return std::nullopt;
    if (withCipher)
        header.cipher = cipher->toByteArray();
    header.id = QString::fromLatin1(*id);
    header.vault = QString::fromLatin1(*vault);
    return header;
}

ReadHeader readHeader(const QByteArray& bytes, bool withCipher) {
    const auto general = [&] {
        const Header header = Header::fromJson(json::parseObject(bytes));
        return ReadHeader{header.schema, header.vault, header.id, withCipher ? header.cipher.toLatin1() : QByteArray()};
    };
    return cachecheck::verified(
        "the header read straight from its bytes",
        [&] {
            if (auto header = compactHeader(bytes, withCipher))
                return std::move(*header);
            return general();
        },
        general);
}

} // namespace

QJsonObject Header::toJson() const {
    return QJsonObject{{QStringLiteral("schema"), schema},
                       {QStringLiteral("vault"), vault},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("cipher"), cipher}};
}

Header Header::fromJson(const QJsonObject& object) {
    return Header{
        json::requireInteger(object, QStringLiteral("schema")), json::requireString(object, QStringLiteral("vault")),
        json::requireString(object, QStringLiteral("id")), json::requireString(object, QStringLiteral("cipher"))};
}

QString vaultID(const SymmetricKey& key) {
    const SecureBytes rawKey(key.rawBytes());
    return vaultID(QByteArrayView(rawKey.bytes()));
}

QString vaultID(QByteArrayView rawKey) {
    SecureBuffer material;
    material.reserve(qsizetype(sizeof vaultIdLabel) - 1 + rawKey.size());
    material.append(QByteArrayView(vaultIdLabel)).append(rawKey);
    return SyncCoding::digest(material.bytes());
}

QByteArray aad(const QString& vault, const QString& id) {
    return (QLatin1String(aadPrefix) + vault + u'|' + id).toUtf8();
}

QString canonicalName(const QString& name) {
    if (name.toUtf8().size() > maximumNameBytes || hasForbiddenCharacter(name))
        throw VaultSyncError::invalid();
    const bool bootstrap = isBootstrap(name);
    const QLatin1String extension = bootstrap ? bootstrapExtension : commitExtension;
    const qsizetype stemLength = bootstrap ? bootstrapStemLength : commitStemLength;
    if (!name.endsWith(extension))
        throw VaultSyncError::invalid();
    const QStringView withoutExtension = QStringView(name).chopped(extension.size());
    if (withoutExtension.size() < stemLength)
        throw VaultSyncError::invalid();
    const QStringView stem = withoutExtension.first(stemLength);
    const QStringView rest = withoutExtension.sliced(stemLength);
    if (!rest.isEmpty() && !isProviderCopySuffix(rest))
        throw VaultSyncError::invalid();
    if (!isValidStem(stem, bootstrap))
        throw VaultSyncError::invalid();
    return stem.toString() + extension;
}

SyncPendingFile seal(const VaultSyncState& state, const SymmetricKey& key) {
    state.validate();
    return sealValidated(state, key);
}

SyncPendingFile sealValidated(const VaultSyncState& state, const SymmetricKey& key, EncodedSyncState* encoded) {
    cachecheck::verified(
        "a state sealed as validated", [] {}, [&] { state.validate(); });
    const QString vault = vaultID(key);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    json::CompactWriter writer;
    state.writeJson(writer);
    SecureBytes plaintext(writer.take());
    const QByteArray box = crypto::sealBox(plaintext.bytes(), key, randomData(crypto::nonceBytes), aad(vault, id));
    // The header as compact() of Header::toJson() writes it, without a text copy of the megabytes of base64.
    // Its size is known ahead, so the writer never grows: the box, id, vault and what surrounds them.
    writer.reserve(base64::encodedLength(box.size()) + id.size() + vault.size() + headerFrameBytes);
    writer.beginObject();
    writer.key(QLatin1StringView("cipher"));
    writer.base64Bytes(box);
    writer.key(QLatin1StringView("id"));
    writer.string(id);
    writer.key(QLatin1StringView("schema"));
    writer.integer(headerSchema);
    writer.key(QLatin1StringView("vault"));
    writer.string(vault);
    writer.endObject();
    const QByteArray bytes = writer.take();
    if (bytes.size() > maximumBytes)
        throw VaultSyncError::limit();
    if (encoded)
        *encoded = EncodedSyncState{state, std::move(plaintext)};
    return SyncPendingFile{id + u'-' + SyncCoding::digest(bytes) + commitExtension, bytes};
}

void validateName(const SyncPendingFile& file) {
    // The size first: nothing that grows with the bytes runs on an oversized file.
    if (file.bytes.isEmpty() || file.bytes.size() > maximumBytes)
        throw VaultSyncError::limit();
    validateName(file, SyncCoding::digest(file.bytes));
}

void validateName(const SyncPendingFile& file, QStringView bytesDigest) {
    if (file.bytes.isEmpty() || file.bytes.size() > maximumBytes)
        throw VaultSyncError::limit();
    const QString canonical = canonicalName(file.name);
    // canonicalName has fixed the stem's whole shape; what is left is whether it names these bytes.
    if (nameDigest(canonical) != bytesDigest)
        throw VaultSyncError::invalid();
    if (isBootstrap(canonical))
        VaultEnvelopeValidation::decode(file.bytes);
}

QStringView nameDigest(QStringView canonical) {
    const QLatin1String extension = isBootstrap(canonical) ? bootstrapExtension : commitExtension;
    return canonical.chopped(extension.size()).last(digestLength);
}

Header headerWithoutCipher(const QByteArray& bytes) {
    const ReadHeader read = readHeader(bytes, false);
    return Header{read.schema, read.vault, read.id, {}};
}

VaultSyncState open(const SyncPendingFile& file, const SymmetricKey& key) {
    VaultSyncState state = openUnvalidated(file, key);
    state.validate();
    return state;
}

VaultSyncState openUnvalidated(const SyncPendingFile& file, const SymmetricKey& key) {
    validateName(file);
    const ReadHeader header = readHeader(file.bytes, true);
    if (header.schema != headerSchema || header.vault != vaultID(key))
        throw VaultSyncError::invalid();
    // A shorter id that ends at one of the name's own hyphens passes here; the authenticated data, which holds
    // the id, refuses it when the box is opened.
    if (!file.name.startsWith(header.id + u'-'))
        throw VaultSyncError::invalid();
    // Strict base64 round-trips to exactly its text; other characters become '?' and fail.
    const auto box = base64::decode(header.cipher);
    if (!box || box->size() < minimumBoxBytes || box->size() > maximumBytes)
        throw VaultSyncError::invalid();
    const SecureBytes plaintext(crypto::openBox(*box, key, aad(header.vault, header.id)));
    if (plaintext.size() > maximumPlaintextBytes)
        throw VaultSyncError::limit();
    return VaultSyncState::decode(plaintext.bytes());
}

namespace {

// validateOutbox() where every file equal to one in `checked` is taken to pass validateName().
void checkOutbox(const QList<SyncPendingFile>& files, const QList<SyncPendingFile>& checked) {
    if (files.size() > maximumOutboxFiles)
        throw VaultSyncError::limit();
    qint64 total = 0;
    for (const SyncPendingFile& file : files)
        total += file.bytes.size();
    if (total > maximumOutboxBytes)
        throw VaultSyncError::limit();
    QSet<QString> names;
    for (const SyncPendingFile& file : files) {
        if (names.contains(file.name))
            throw VaultSyncError::limit();
        names.insert(file.name);
    }
    for (const SyncPendingFile& file : files) {
        if (!checked.contains(file))
            validateName(file);
        if (canonicalName(file.name) != file.name)
            throw VaultSyncError::invalid();
    }
}

} // namespace

void validateOutbox(const QList<SyncPendingFile>& files) {
    checkOutbox(files, {});
}

void validateOutbox(const QList<SyncPendingFile>& files, const QList<SyncPendingFile>& checked) {
    cachecheck::verified(
        "the outbox check", [&] { checkOutbox(files, checked); }, [&] { checkOutbox(files, {}); });
}

} // namespace hortel::SyncCommitCodec
