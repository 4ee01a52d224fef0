/*
 * Copies a secret into an anonymous private mapping of its own, locked and left out of core dumps,
 * and gives it to a move-only owner. Moves hand the mapping over and leave the source empty, so
 * only one owner releases it. Releasing zeroes the whole mapping before unlocking and unmapping
 * it.
 */
#include "foundation/LockedBytes.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace hortel {

std::optional<LockedBytes> LockedBytes::copyOf(QByteArrayView bytes) {
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t size = std::size_t(bytes.size());
    // Whole pages, and at least one so an empty secret still gets a mapping: with 4096-byte pages,
    // 5000 bytes take 8192 and 0 bytes take 4096.
    const std::size_t length = std::max<std::size_t>(page, (size + page - 1) / page * page);
    void* pages = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        return std::nullopt;
    // Locked before the secret is written, so no byte of it is ever swapped out.
    if (::mlock(pages, length) != 0 || ::madvise(pages, length, MADV_DONTDUMP) != 0) {
        ::munmap(pages, length);
        return std::nullopt;
    }
    if (size > 0)
        std::memcpy(pages, bytes.data(), size);
    return LockedBytes(pages, length, size);
}

LockedBytes::LockedBytes(LockedBytes&& other) noexcept
    : pages_(std::exchange(other.pages_, nullptr)), length_(std::exchange(other.length_, 0)),
      size_(std::exchange(other.size_, 0)) {}

LockedBytes& LockedBytes::operator=(LockedBytes&& other) noexcept {
    if (this != &other) {
        // Wipes and unmaps the pages this object held before it takes over the other's.
        release();
        pages_ = std::exchange(other.pages_, nullptr);
        length_ = std::exchange(other.length_, 0);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

LockedBytes::~LockedBytes() {
    release();
}

void LockedBytes::release() noexcept {
    if (!pages_)
        return;
    explicit_bzero(pages_, length_);
    ::munlock(pages_, length_);
    ::munmap(pages_, length_);
    pages_ = nullptr;
}

} // namespace hortel
