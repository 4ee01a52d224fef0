#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace hortel {

// Overwrites the bytes a QByteArray owns alone before they are released. Shared copies are left to their owners.
void secureWipe(QByteArray& bytes) noexcept;

// Makes room for `capacity` bytes in all. When the storage must grow, the bytes move into new storage and the
// old storage is wiped: QByteArray's own growth reallocates and releases the old block as it is.
void secureReserve(QByteArray& bytes, qsizetype capacity);

// A byte string holding a secret: wiped when dropped, never implicitly copied.
class SecureBytes {
public:
    SecureBytes() = default;
    explicit SecureBytes(QByteArray bytes) : bytes_(std::move(bytes)) {}
    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;
    SecureBytes(SecureBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
    SecureBytes& operator=(SecureBytes&& other) noexcept {
        if (this != &other) {
            secureWipe(bytes_);
            bytes_ = std::move(other.bytes_);
        }
        return *this;
    }
    ~SecureBytes() { secureWipe(bytes_); }

    const QByteArray& bytes() const { return bytes_; }
    qsizetype size() const { return bytes_.size(); }
    bool isEmpty() const { return bytes_.isEmpty(); }

private:
    QByteArray bytes_;
};

// A secret being written piece by piece. It grows only through secureReserve, so no outgrown block keeps a copy,
// and it wipes what it holds when dropped or cleared.
class SecureBuffer {
public:
    SecureBuffer() = default;
    // Takes over bytes written elsewhere, and with them the duty to wipe them.
    explicit SecureBuffer(QByteArray bytes) : bytes_(std::move(bytes)) {}
    SecureBuffer(const SecureBuffer&) = delete;
    SecureBuffer& operator=(const SecureBuffer&) = delete;
    ~SecureBuffer() { secureWipe(bytes_); }

    // Room for `capacity` bytes in all: a writer that knows its size ahead never grows.
    void reserve(qsizetype capacity) { secureReserve(bytes_, capacity); }
    SecureBuffer& append(char c) {
        *extend(1) = c;
        return *this;
    }
    SecureBuffer& append(QByteArrayView bytes);
    // Adds `count` bytes for the caller to fill and returns where they begin.
    char* extend(qsizetype count);
    // Cuts back to `size` bytes, wiping what is cut.
    void truncate(qsizetype size);

    const QByteArray& bytes() const { return bytes_; }
    qsizetype size() const { return bytes_.size(); }
    // Hands the bytes over, and with them the duty to wipe them; the buffer starts afresh.
    QByteArray take() { return std::exchange(bytes_, QByteArray()); }
    // Wipes the bytes and keeps the storage for what is written next.
    void clear();

private:
    QByteArray bytes_;
};

// For tests: while one lives, it sees on its own thread every block that secureWipe has zeroed, just before the
// block is released.
class WipeObserver {
public:
    explicit WipeObserver(std::function<void(QByteArrayView)> see);
    WipeObserver(const WipeObserver&) = delete;
    WipeObserver& operator=(const WipeObserver&) = delete;
    ~WipeObserver();

private:
    friend void secureWipe(QByteArray& bytes) noexcept;
    std::function<void(QByteArrayView)> see_;
    WipeObserver* previous_;
};

} // namespace hortel
