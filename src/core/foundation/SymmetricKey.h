#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <optional>

namespace hortel {

// A 256-bit key. Move-only, wiped on destruction and when moved from.
class SymmetricKey {
public:
    static constexpr qsizetype byteCount = 32;

    // Takes exactly 32 bytes; anything else gives no key.
    static std::optional<SymmetricKey> fromBytes(QByteArrayView bytes);
    static SymmetricKey random();

    SymmetricKey(const SymmetricKey&) = delete;
    SymmetricKey& operator=(const SymmetricKey&) = delete;
    SymmetricKey(SymmetricKey&& other) noexcept;
    SymmetricKey& operator=(SymmetricKey&& other) noexcept;
    ~SymmetricKey();

    const std::uint8_t* data() const { return bytes_.data(); }
    // A copy of the raw bytes, for sealing the key itself; the caller wipes it.
    QByteArray rawBytes() const;
    SymmetricKey copy() const;

    friend bool operator==(const SymmetricKey& a, const SymmetricKey& b);

private:
    SymmetricKey() = default;
    std::array<std::uint8_t, byteCount> bytes_{};
};

} // namespace hortel
