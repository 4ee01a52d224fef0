#pragma once

#include <QString>
#include <QStringList>

#include <iterator>
#include <random>

namespace hortel::testing {

// Texts the writer must escape exactly as Qt does: controls, quote, backslash, solidus, DEL, umlauts, three-byte
// and four-byte characters, non-characters and lone surrogates.
inline QStringList edgeTexts() {
    QStringList texts{"",
                      "plain",
                      "Bank/Konto",
                      "\"quoted\" \\ back",
                      "\b\f\n\r\t",
                      QString::fromUtf8("J\xc3\xb6rg M\xc3\xbcller \xc3\x9f"),
                      QString::fromUtf8("\xe2\x82\xac \xe6\x97\xa5\xe6\x9c\xac"),
                      QString::fromUtf8("\xf0\x9f\x94\x91 key \xf0\x9f\x98\x80"),
                      QString(QChar(0x7f)),
                      QString(QChar(0x80)) + QChar(0x7ff) + QChar(0x800),
                      QString(QChar(0xfffe)) + QChar(0xffff) + QChar(0xfdd0)};
    QString controls;
    for (char16_t c = 0; c < 0x20; ++c)
        controls.append(QChar(c));
    texts << controls;
    texts << QString(QChar(0xd800)) << QString(QChar(0xdc00)) + "a"
          << "a" + QString(QChar(0xdbff)) << QString(QChar(0xdc00)) + QChar(0xd800)
          << QString(QChar(0xd800)) + QChar(0xd800) + QChar(0xdc00);
    return texts;
}

// Random texts over code units that exercise every branch, lone surrogates included.
inline QStringList randomTexts(int count, std::mt19937& random) {
    const char16_t pool[] = {0x0,   0x1f,  'a',    'Z',    '/',    '"',    '\\',   0x7f,   0xe4,   0x3b1,
                             0x7ff, 0x800, 0x20ac, 0xd7ff, 0xd800, 0xdbff, 0xdc00, 0xdfff, 0xe000, 0xffff};
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<int> pick(0, int(std::size(pool)) - 1);
    QStringList texts;
    for (int i = 0; i < count; ++i) {
        QString text;
        for (int n = length(random); n > 0; --n)
            text.append(QChar(pool[pick(random)]));
        texts << text;
    }
    return texts;
}

} // namespace hortel::testing
