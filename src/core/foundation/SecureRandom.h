#pragma once

#include <QByteArray>

#include <cstddef>

namespace hortel {

// Fills the buffer from the kernel's secure generator. A generator failure stops the program: a partly
// filled or predictable buffer is never returned.
void fillRandom(void* buffer, std::size_t count);

} // namespace hortel
