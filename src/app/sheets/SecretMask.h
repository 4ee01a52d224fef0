#pragma once

#include <QString>
#include <QStringView>

namespace hortel {

// Characters as the user sees them (extended grapheme clusters): an emoji of several code points is one.
int graphemeCount(QStringView text);
// A hidden password or key: one bullet per character, at least twelve, so short values do not show their length.
QString secretMask(QStringView value);
// The bank PIN: twelve bullets whatever its length while hidden, and a note when there is none.
QString pinText(const QString& value, bool revealed);

} // namespace hortel
