#pragma once

#include <QColor>
#include <QIcon>
#include <QStringView>

namespace hortel {

// The icon for a system image name the views use ("lock.fill", "folder", "info.circle", …), or a null icon for
// a name it does not know. It is drawn in `color`, or, without one, in the application palette's text colour
// at the moment it is painted, so it follows a switch between light and dark. A colour's alpha is the icon's
// opacity.
QIcon symbolIcon(QStringView systemName, const QColor& color = {});

} // namespace hortel
