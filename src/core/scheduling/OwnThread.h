#pragma once

#include <future>
#include <system_error>
#include <utility>

namespace hortel {

// Starts the work on a thread of its own, a plain one, so that ThreadSanitizer sees its hand-over. Where no thread
// can be started, the work runs on the caller's thread once the result is asked for: a shortage of threads never
// fails what the work is for.
template <typename Work> auto onOwnThread(Work work) {
    try {
        return std::async(std::launch::async, work);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, std::move(work));
    }
}

} // namespace hortel
