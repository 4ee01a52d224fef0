#include "cloudkit/CloudDatabaseOperation.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace hortel {

CloudDatabaseOperation::CloudDatabaseOperation() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void CloudDatabaseOperation::cancel() noexcept {
    if (cancelled_.exchange(true) || !wake_)
        return;
    const std::uint64_t one = 1;
    // Cannot block: the counter is far from full after one write.
    [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
}

} // namespace hortel
