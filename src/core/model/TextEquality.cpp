/*
 * Compares and hashes texts in Unicode Normalization Form C; equal code units skip normalising
 * altogether.
 */
#include "model/TextEquality.h"

#include <QHash>

namespace hortel {

bool canonicallyEqual(const QString& a, const QString& b) {
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

size_t canonicalHash(const QString& text, size_t seed) {
    return qHash(text.normalized(QString::NormalizationForm_C), seed);
}

} // namespace hortel
