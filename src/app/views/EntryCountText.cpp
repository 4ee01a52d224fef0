/*
 * Builds the German entry-count label; zero, negatives and all other counts take the plural.
 */
#include "views/EntryCountText.h"

namespace hortel {

QString entryCountText(qint64 count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" Eintrag") : QStringLiteral(" Einträge"));
}

} // namespace hortel
