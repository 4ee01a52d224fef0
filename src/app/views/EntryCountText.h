#pragma once

#include <QString>

namespace hortel {

// "1 Eintrag", otherwise "<n> Einträge"; the number in plain digits, never grouped.
QString entryCountText(qint64 count);

} // namespace hortel
