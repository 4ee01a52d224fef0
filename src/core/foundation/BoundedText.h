#pragma once

#include <QString>

namespace hortel {

// A configuration text: not empty, at most maxUtf8Bytes in UTF-8, well-formed UTF-16, and free of Unicode
// control (Cc) and format (Cf) characters such as line breaks, soft hyphens and zero-width joiners.
bool isBoundedText(const QString& text, qsizetype maxUtf8Bytes);

} // namespace hortel
