#pragma once

#include <QString>

#include <cstddef>

namespace hortel {

// Texts of records compare as Unicode strings: canonically equivalent forms (composed "ä" and "a" with a
// combining diaeresis) are equal, and hash alike.
bool canonicallyEqual(const QString& a, const QString& b);
size_t canonicalHash(const QString& text, size_t seed = 0);

} // namespace hortel
