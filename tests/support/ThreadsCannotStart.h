#pragma once

#include <pthread.h>

#include <cstddef>

namespace hortel::testing {

// While it lives, no new thread of the process can start: every thread asks for more stack than the address space
// holds, so pthread_create fails with EAGAIN, as it does when the system has no threads to give. The default is
// restored on destruction.
class ThreadsCannotStart {
public:
    ThreadsCannotStart() {
        pthread_getattr_default_np(&previous_);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, std::size_t(1) << 46);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~ThreadsCannotStart() {
        pthread_setattr_default_np(&previous_);
        pthread_attr_destroy(&previous_);
    }
    ThreadsCannotStart(const ThreadsCannotStart&) = delete;
    ThreadsCannotStart& operator=(const ThreadsCannotStart&) = delete;

private:
    pthread_attr_t previous_;
};

} // namespace hortel::testing
