/*
 * throwLast reads errno as it stands, so it must follow the failing call with nothing in between.
 */
#include "files/PlatformFileError.h"

#include <cerrno>
#include <cstring>

namespace hortel {

void PlatformFileError::throwLast(const QString& path, const QString& operation) {
    throw PlatformFileError(errno, path, operation);
}

QString PlatformFileError::message() const {
    return QString::fromLocal8Bit(strerror(errorNumber_));
}

} // namespace hortel
