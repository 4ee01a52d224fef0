#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace hortel {

// Jobs one at a time, in the order they were posted, on one plain thread of its own: every hand-over goes
// through a lock of this class, which ThreadSanitizer sees (a Qt thread pool hands jobs over inside Qt, where
// it cannot look). Destroying it runs what was posted, then ends the thread; never from one of its jobs.
class SerialThread {
public:
    // Throws std::system_error when no thread can be started.
    SerialThread();
    SerialThread(const SerialThread&) = delete;
    SerialThread& operator=(const SerialThread&) = delete;
    ~SerialThread();

    // job never throws; it is destroyed on the thread right after it ran.
    void post(std::function<void()> job);

private:
    void serve();

    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> jobs_;
    bool ending_ = false;
    // Last: started once everything it uses exists.
    std::thread thread_;
};

} // namespace hortel
