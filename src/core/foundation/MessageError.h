#pragma once

#include <QString>

#include <exception>
#include <string>

namespace hortel {

// Base of every error that reaches the user: each carries one German message.
class MessageError : public std::exception {
public:
    virtual QString message() const = 0;

    const char* what() const noexcept override {
        try {
            whatCache_ = message().toStdString();
        } catch (...) {
            return "error";
        }
        return whatCache_.c_str();
    }

private:
    mutable std::string whatCache_;
};

} // namespace hortel
