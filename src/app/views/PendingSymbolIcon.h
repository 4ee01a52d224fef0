#pragma once

#include <QIcon>
#include <QStringView>

namespace hortel {

// The symbol images are not in the application yet: every name gives no icon, and the views leave its place
// empty.
inline QIcon pendingSymbolIcon(QStringView systemName) {
    Q_UNUSED(systemName);
    return {};
}

} // namespace hortel
