/*
 * Counts the user-perceived characters of a text and derives the masked or placeholder display
 * text of secrets.
 */
#include "sheets/SecretMask.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace hortel {

namespace {

constexpr int shortestMask = 12;
const QChar bullet(0x2022);

} // namespace

int graphemeCount(QStringView text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    int count = 0;
    // Each boundary after position 0 ends one grapheme: "ab" gives boundaries 1 and 2 and a count
    // of 2, while empty text gives 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString secretMask(QStringView value) {
    return QString(std::max(shortestMask, graphemeCount(value)), bullet);
}

QString pinText(const QString& value, bool revealed) {
    if (value.isEmpty())
        return QStringLiteral("Nicht hinterlegt");
    return revealed ? value : QString(shortestMask, bullet);
}

} // namespace hortel
