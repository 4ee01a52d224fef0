/*
 * Keeps the 32 key bytes in a fixed array inside the object, filled from given bytes or from the
 * secure generator. Moves copy the array and then zero the source, and the destructor zeroes it
 * too, so a moved-from key holds only zeros.
 */
#include "foundation/SymmetricKey.h"

#include "foundation/SecureRandom.h"

#include <nettle/memops.h>

#include <cstring>

namespace hortel {

std::optional<SymmetricKey> SymmetricKey::fromBytes(QByteArrayView bytes) {
    if (bytes.size() != byteCount)
        return std::nullopt;
    SymmetricKey key;
    std::memcpy(key.bytes_.data(), bytes.data(), byteCount);
    return key;
}

SymmetricKey SymmetricKey::random() {
    SymmetricKey key;
    fillRandom(key.bytes_.data(), byteCount);
    return key;
}

SymmetricKey::SymmetricKey(SymmetricKey&& other) noexcept : bytes_(other.bytes_) {
    explicit_bzero(other.bytes_.data(), byteCount);
}

SymmetricKey& SymmetricKey::operator=(SymmetricKey&& other) noexcept {
    if (this != &other) {
        bytes_ = other.bytes_;
        explicit_bzero(other.bytes_.data(), byteCount);
    }
    return *this;
}

SymmetricKey::~SymmetricKey() {
    explicit_bzero(bytes_.data(), byteCount);
}

QByteArray SymmetricKey::rawBytes() const {
    return QByteArray(reinterpret_cast<const char*>(bytes_.data()), byteCount);
}

SymmetricKey SymmetricKey::copy() const {
    SymmetricKey key;
    key.bytes_ = bytes_;
    return key;
}

bool operator==(const SymmetricKey& a, const SymmetricKey& b) {
    // memeql_sec compares all 32 bytes without stopping at the first difference, and returns
    // nonzero when they are equal.
    return memeql_sec(a.bytes_.data(), b.bytes_.data(), SymmetricKey::byteCount) != 0;
}

} // namespace hortel
