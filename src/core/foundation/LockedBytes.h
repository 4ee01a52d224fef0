#pragma once

#include <QByteArrayView>

#include <cstddef>
#include <optional>

namespace hortel {

// A secret in pages of its own that are locked in memory (never written to swap) and left out of core dumps,
// so that it reaches no file; wiped before the pages are released. Move-only.
class LockedBytes {
public:
    // A locked copy of the bytes; nothing when the system refuses to lock the pages.
    static std::optional<LockedBytes> copyOf(QByteArrayView bytes);

    LockedBytes(LockedBytes&& other) noexcept;
    LockedBytes& operator=(LockedBytes&& other) noexcept;
    LockedBytes(const LockedBytes&) = delete;
    LockedBytes& operator=(const LockedBytes&) = delete;
    ~LockedBytes();

    QByteArrayView view() const { return QByteArrayView(static_cast<const char*>(pages_), qsizetype(size_)); }

private:
    LockedBytes(void* pages, std::size_t length, std::size_t size) : pages_(pages), length_(length), size_(size) {}
    void release() noexcept;

    void* pages_ = nullptr;
    std::size_t length_ = 0;
    std::size_t size_ = 0;
};

} // namespace hortel
