#pragma once

#include <QByteArray>

namespace hortel {

// Overwrites the bytes a QByteArray owns alone before they are released. Shared copies are left to their owners.
void secureWipe(QByteArray& bytes) noexcept;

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

} // namespace hortel
