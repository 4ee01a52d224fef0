#pragma once

#include "foundation/SymmetricKey.h"
#include "sync-model/SyncPendingFile.h"
#include "sync-model/VaultSyncState.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace hortel {

// The encrypted commit-file format and the naming rules of sync files. Commit files carry a whole revision
// state sealed under the vault key; bootstrap files carry a vault envelope. Every sync file is named after the
// digest of its bytes. All operations are pure and may run on any thread.
namespace SyncCommitCodec {

// One sync file of either kind.
inline constexpr qsizetype maximumBytes = 6'291'456;
inline constexpr qsizetype minimumBoxBytes = 28;
inline constexpr qsizetype maximumPlaintextBytes = 4'194'304;
// UTF-8 bytes of a file name.
inline constexpr qsizetype maximumNameBytes = 240;
inline constexpr qsizetype maximumOutboxFiles = 32;
inline constexpr qint64 maximumOutboxBytes = 8'388'608;
inline constexpr qint64 headerSchema = 1;

// The JSON header that a commit file consists of.
struct Header {
    qint64 schema = headerSchema;
    // Vault identifier: 64 lower-case hexadecimal digits.
    QString vault{};
    // Commit id: a lower-case UUID text.
    QString id{};
    // Canonical base64 of the AES-256-GCM box in combined form.
    QString cipher{};

    QJsonObject toJson() const;
    // Requires all four members and ignores others; throws json::DecodeError.
    static Header fromJson(const QJsonObject& object);

    friend bool operator==(const Header&, const Header&) = default;
};

// Digest of a fixed label followed by the raw key: names the vault in both backends and in every commit.
QString vaultID(const SymmetricKey& key);
// The same of raw key bytes taken as they are, of any length: Touch ID checks a stored key with it.
QString vaultID(QByteArrayView rawKey);

// The authenticated data of a commit: a fixed prefix, the vault identifier, "|" and the commit id, as UTF-8.
QByteArray aad(const QString& vault, const QString& id);

// Maps a file name, possibly a provider copy ("<stem> (1).commit", or Syncthing's
// "<stem>.sync-conflict-20240501-143000-ABCD123.commit"), to its canonical form. Any broken rule is
// VaultSyncError::invalid.
QString canonicalName(const QString& name);

// Seals a validated state under the vault key into a commit file with a new random id and nonce. The state's
// own validation error passes; a file over maximumBytes is VaultSyncError::limit.
SyncPendingFile seal(const VaultSyncState& state, const SymmetricKey& key);
// seal() of a state the caller has just validated (and not changed since), without validating it again.
// With `encoded`, the state and its encoding are handed back for writing the same state again.
SyncPendingFile sealValidated(const VaultSyncState& state, const SymmetricKey& key,
                              EncodedSyncState* encoded = nullptr);

// Checks the size, the name and that the name's digest is that of the bytes; a bootstrap file must also be a
// valid envelope (HortelError::invalidBackup). An empty or oversized file is VaultSyncError::limit.
void validateName(const SyncPendingFile& file);
// validateName() for bytes whose digest the caller has just computed from them: they are not hashed again.
void validateName(const SyncPendingFile& file, QStringView bytesDigest);

// The digest of the bytes that a canonical name carries: the last 64 characters of its stem. A name that passed
// validateName() carries its bytes' digest.
QStringView nameDigest(QStringView canonical);

// A commit file's header without its cipher text (left empty), read straight from the bytes where they are as
// seal() writes them. Throws json::DecodeError.
Header headerWithoutCipher(const QByteArray& bytes);

// Validates the file, checks its header against the key before any decryption, opens the box and returns the
// validated state. Authentication failures are the cipher's CipherError; JSON faults are json::DecodeError.
VaultSyncState open(const SyncPendingFile& file, const SymmetricKey& key);
// open() up to the validation of the state, which the caller then owes (as VaultSyncStateJoin::checkReceived does).
VaultSyncState openUnvalidated(const SyncPendingFile& file, const SymmetricKey& key);

// An outbox holds at most maximumOutboxFiles files of at most maximumOutboxBytes together, no name twice
// (VaultSyncError::limit), and only valid files under canonical names.
void validateOutbox(const QList<SyncPendingFile>& files);
// validateOutbox() with the same outcome where every file equal to one in `checked` has passed validateName()
// already (in an outbox that was validated, or as sealed): such a file is neither hashed nor decoded again.
void validateOutbox(const QList<SyncPendingFile>& files, const QList<SyncPendingFile>& checked);

} // namespace SyncCommitCodec
} // namespace hortel
