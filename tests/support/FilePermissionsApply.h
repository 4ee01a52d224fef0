#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <initializer_list>

namespace hortel::testing {

// While it lives, file permissions hold for the calling thread even when the tests run as root: the capabilities
// that override them leave its effective set (they stay permitted and come back on destruction). Capabilities
// belong to a thread, so other threads keep theirs; file work under test must run on this one.
class FilePermissionsApply {
public:
    FilePermissionsApply() {
        ::syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[capability / 32].effective &= ~(1u << (capability % 32));
        ::syscall(SYS_capset, &header_, reduced);
    }
    ~FilePermissionsApply() { ::syscall(SYS_capset, &header_, saved_); }
    FilePermissionsApply(const FilePermissionsApply&) = delete;
    FilePermissionsApply& operator=(const FilePermissionsApply&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

} // namespace hortel::testing
