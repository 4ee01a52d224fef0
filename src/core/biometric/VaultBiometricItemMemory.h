#pragma once

#include "biometric/FingerprintContext.h"
#include "foundation/LockedBytes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace hortel {

// Names one Touch ID item, as a keychain query names a generic password.
struct VaultBiometricItemQuery {
    QString service;
    QString account;
    // Part of the query only when one is configured.
    std::optional<QString> accessGroup;

    friend bool operator==(const VaultBiometricItemQuery&, const VaultBiometricItemQuery&) = default;
};

// Where the Touch ID items live: in this process's memory only, never in a file or another service. Each
// value sits in locked memory (LockedBytes) and is wiped when its item goes: on removal, when the key
// envelope changes (any query of a service drops that service's items under other accounts: a vault has one
// key envelope at a time, and an item under an old one could never be found again), when the set of enrolled
// fingers changes, when the enrolled prints may have changed (enrollmentChanged), and with this object at exit.
// Enrolment therefore lasts until the program ends.
//
// Items are protected as the required policy says: readable only through a context in which an enrolled finger
// matched, and only while the enrolled fingers are the set they had when the item was added. fprintd shows the
// names of fingers, not their prints, so the set also counts enrolment generations: a context adds or reads an
// item only in the generation its fingers were listed in. Answers are keychain result codes. Any thread;
// guarded by one lock.
class VaultBiometricItemMemory {
public:
    static constexpr qint32 success = 0;
    static constexpr qint32 userCanceled = -128;
    static constexpr qint32 allocate = -108;
    static constexpr qint32 authenticationFailed = -25293;
    static constexpr qint32 duplicateItem = -25299;
    static constexpr qint32 itemNotFound = -25300;
    static constexpr qint32 interactionNotAllowed = -25308;

    // Adds an item under a context whose finger matched; its set becomes the item's.
    qint32 add(const VaultBiometricItemQuery& query, QByteArrayView value, const QByteArray& generic,
               const FingerprintContext& context);
    // Hands the item's value, through a context whose finger matched, to `read` where it lies in locked memory,
    // under the lock: nothing of it is copied here. What `read` throws leaves this call.
    qint32 readValue(const VaultBiometricItemQuery& query, const FingerprintContext& context,
                     const std::function<void(QByteArrayView)>& read);
    // The item's generic attribute, without a finger: the context only says which fingers are enrolled now.
    qint32 copyAttributes(const VaultBiometricItemQuery& query, const FingerprintContext* context,
                          std::optional<QByteArray>* generic);
    // Deletes the item, or only when it carries this generic attribute.
    qint32 remove(const VaultBiometricItemQuery& query, const std::optional<QByteArray>& generic);

    // The enrolled prints may have changed: every item is wiped and a new generation begins.
    void enrollmentChanged();
    std::uint64_t enrollmentGeneration() const;

    // For tests: the number of items held.
    std::size_t count() const;

private:
    struct Item {
        VaultBiometricItemQuery query;
        LockedBytes value;
        QByteArray generic;
        QStringList fingers;
    };

    // The item of the query after dropping the service's items under other accounts; null when there is none.
    Item* select(const VaultBiometricItemQuery& query);
    // Whether the item survives the fingers enrolled now; one whose set changed is wiped.
    bool keepFor(Item*& item, const std::optional<QStringList>& enrolledNow);

    mutable std::mutex mutex_;
    std::vector<Item> items_;
    std::uint64_t generation_ = 0;
};

} // namespace hortel
