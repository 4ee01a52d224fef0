#pragma once

#include <QString>

namespace hortel::logind {

// The login manager's names on the system bus.
inline const QString service = QStringLiteral("org.freedesktop.login1");
inline const QString managerPath = QStringLiteral("/org/freedesktop/login1");
inline const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
inline const QString session = QStringLiteral("org.freedesktop.login1.Session");

} // namespace hortel::logind
