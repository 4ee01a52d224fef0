#pragma once

#include <gtest/gtest.h>

#include <string>

namespace hortel::testing {

// Runs `operation` and expects exactly `expected` (same type, same case) to be thrown. Any other exception
// escapes and fails the test with its own description.
template <typename Error, typename Operation>
void expectError(Operation&& operation, const Error& expected, const std::string& context = {}) {
    try {
        operation();
    } catch (const Error& error) {
        EXPECT_EQ(error, expected) << context << ": got \"" << error.message().toStdString() << "\"";
        return;
    }
    ADD_FAILURE() << context << ": nothing was thrown";
}

} // namespace hortel::testing
