/*
 * Rejects the text at the first rule it breaks. The length and encoding checks run before the scan
 * over each character.
 */
#include "foundation/BoundedText.h"

#include <QList>

namespace hortel {

bool isBoundedText(const QString& text, qsizetype maxUtf8Bytes) {
    if (text.isEmpty() || !text.isValidUtf16() || text.toUtf8().size() > maxUtf8Bytes)
        return false;
    // toUcs4 yields whole scalars, so a character outside the BMP is classed once and not as two
    // surrogates.
    for (const uint scalar : text.toUcs4()) {
        const QChar::Category category = QChar::category(scalar);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return false;
    }
    return true;
}

} // namespace hortel
