#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Helpers shared by the libFuzzer targets. A broken promise of a decoder (a round trip that does not hold, an
// error of a kind it must not throw) aborts, so libFuzzer keeps the input as a finding.
namespace hortel::fuzz {

inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

[[noreturn]] inline void finding(const char* what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
}

inline void require(bool holds, const char* what) {
    if (!holds)
        finding(what);
}

} // namespace hortel::fuzz
