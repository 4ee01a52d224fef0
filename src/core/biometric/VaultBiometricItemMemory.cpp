/*
 * Keeps Touch ID items in process memory and answers every call with a keychain result code. Every
 * public call takes the one mutex. add first rejects an invalidated or unevaluated context without
 * locking. Lookups go through select, which also drops the service's items under other accounts.
 * Reads go through keepFor, which wipes an item whose finger set differs from the enrolled one.
 * enrollmentChanged clears all items and bumps the generation that add and readValue compare with
 * the context's.
 */
#include "biometric/VaultBiometricItemMemory.h"

#include <algorithm>

namespace hortel {

namespace {

// The account is left out of this comparison so that select can find the service's items under
// other accounts.
bool sameService(const VaultBiometricItemQuery& a, const VaultBiometricItemQuery& b) {
    return a.service == b.service && a.accessGroup == b.accessGroup;
}

} // namespace

VaultBiometricItemMemory::Item* VaultBiometricItemMemory::select(const VaultBiometricItemQuery& query) {
    // Example: one service holds items under accounts A and B, and a query names account B. Only
    // B's item is left, and items of other services or access groups stay.
    std::erase_if(items_, [&](const Item& item) {
        return sameService(item.query, query) && item.query.account != query.account;
    });
    const auto found =
        std::find_if(items_.begin(), items_.end(), [&](const Item& item) { return item.query == query; });
    return found == items_.end() ? nullptr : &*found;
}

// No current set keeps the item as is. Otherwise the lists must match element by element, order
// included, as QStringList equality compares them.
bool VaultBiometricItemMemory::keepFor(Item*& item, const std::optional<QStringList>& enrolledNow) {
    if (!enrolledNow || *enrolledNow == item->fingers)
        return true;
    // The query is copied first because erase_if moves the vector's elements, leaving item
    // pointing at whatever now sits there.
    const VaultBiometricItemQuery query = item->query;
    std::erase_if(items_, [&](const Item& held) { return held.query == query; });
    item = nullptr;
    return false;
}

qint32 VaultBiometricItemMemory::add(const VaultBiometricItemQuery& query, QByteArrayView value,
                                     const QByteArray& generic, const FingerprintContext& context) {
    if (context.isInvalidated())
        return userCanceled;
    const std::optional<QStringList> fingers = context.enrolledFingers();
    if (!context.isEvaluated() || !fingers)
        return interactionNotAllowed;
    const std::lock_guard lock(mutex_);
    // The finger matched a set whose prints may have changed since it was listed.
    if (context.enrollmentGeneration() != generation_)
        return authenticationFailed;
    // Adding never replaces: an item already held under the same query is a duplicate.
    if (select(query))
        return duplicateItem;
    std::optional<LockedBytes> locked = LockedBytes::copyOf(value);
    if (!locked)
        return allocate;
    items_.push_back(Item{query, std::move(*locked), generic, *fingers});
    return success;
}

qint32 VaultBiometricItemMemory::readValue(const VaultBiometricItemQuery& query, const FingerprintContext& context,
                                           const std::function<void(QByteArrayView)>& read) {
    const std::lock_guard lock(mutex_);
    Item* item = select(query);
    if (!item)
        return itemNotFound;
    if (context.isInvalidated())
        return userCanceled;
    if (!context.isEvaluated())
        return interactionNotAllowed;
    // The matched finger vouches only for the set it was checked against.
    const std::optional<QStringList> fingers = context.enrolledFingers();
    // A set that no longer matches wipes the item inside keepFor, so every later read finds
    // nothing either.
    if (!fingers || context.enrollmentGeneration() != generation_ || !keepFor(item, fingers))
        return itemNotFound;
    read(item->value.view());
    return success;
}

qint32 VaultBiometricItemMemory::copyAttributes(const VaultBiometricItemQuery& query, const FingerprintContext* context,
                                                std::optional<QByteArray>* generic) {
    const std::lock_guard lock(mutex_);
    Item* item = select(query);
    if (!item)
        return itemNotFound;
    // A null context yields no set, so an item that exists is answered with interactionNotAllowed
    // rather than itemNotFound.
    const std::optional<QStringList> enrolledNow = context ? context->enrolledFingers() : std::nullopt;
    // Without the current set the item cannot be judged before a finger is checked.
    if (!enrolledNow)
        return interactionNotAllowed;
    if (!keepFor(item, enrolledNow))
        return itemNotFound;
    *generic = item->generic;
    return success;
}

qint32 VaultBiometricItemMemory::remove(const VaultBiometricItemQuery& query,
                                        const std::optional<QByteArray>& generic) {
    const std::lock_guard lock(mutex_);
    const Item* item = select(query);
    // When a generic is given, an item carrying a different one counts as missing and is left in
    // place.
    if (!item || (generic && item->generic != *generic))
        return itemNotFound;
    std::erase_if(items_, [&](const Item& held) { return held.query == query; });
    return success;
}

void VaultBiometricItemMemory::enrollmentChanged() {
    const std::lock_guard lock(mutex_);
    items_.clear();
    // The clear and the bump share one lock, so no context listed before this call can add or read
    // afterwards.
    ++generation_;
}

std::uint64_t VaultBiometricItemMemory::enrollmentGeneration() const {
    const std::lock_guard lock(mutex_);
    return generation_;
}

std::size_t VaultBiometricItemMemory::count() const {
    const std::lock_guard lock(mutex_);
    return items_.size();
}

} // namespace hortel
