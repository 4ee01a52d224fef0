/*
 * Move-only ownership of one descriptor: moving hands it over and leaves the source at -1, so only
 * one object ever closes it; release gives it up without closing.
 */
#pragma once

#include <unistd.h>

namespace hortel {

// Owns one file descriptor and closes it when dropped.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        // Without this check a self-move would close the descriptor and then keep -1.
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    // Descriptor 0 is valid; only negative values mean none.
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

} // namespace hortel
