#pragma once

#include "foundation/MessageError.h"

#include <QString>

namespace hortel {

// A failed call of the operating system on a file: the errno value, the path and what was being done.
class PlatformFileError : public MessageError {
public:
    PlatformFileError(int errorNumber, QString path, QString operation)
        : errorNumber_(errorNumber), path_(std::move(path)), operation_(std::move(operation)) {}

    // Throws for the current errno.
    [[noreturn]] static void throwLast(const QString& path, const QString& operation);

    int errorNumber() const { return errorNumber_; }
    const QString& path() const { return path_; }
    const QString& operation() const { return operation_; }
    // The system's description of the errno value.
    QString message() const override;

private:
    int errorNumber_;
    QString path_;
    QString operation_;
};

} // namespace hortel
