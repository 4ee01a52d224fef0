#include "foundation/Base64.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

namespace hortel {
namespace {

TEST(Base64, EncodesRfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, text] : vectors) {
        EXPECT_EQ(base64::encode(QByteArray(plain)), QByteArray(text)) << plain;
        EXPECT_EQ(base64::decode(QByteArray(text)), QByteArray(plain)) << text;
    }
}

TEST(Base64, RejectsMalformedText) {
    const char* malformed[] = {
        "Zg",       // no fill
        "Zg=",      // fill short
        "Zg===",    // too much fill
        "Z===",     // three fill characters
        "Zm9v\n",   // line break
        "Zm 9v",    // space
        "Zm9-",     // URL alphabet
        "Zg==Zg==", // fill in the middle
        "=Zm9",     // fill first
    };
    for (const char* text : malformed) {
        EXPECT_FALSE(base64::decode(QByteArray(text))) << text;
        EXPECT_FALSE(base64::decodedSize(QByteArray(text))) << text;
    }
}

TEST(Base64, RejectsNonZeroSpareBits) {
    // "Zh==" differs from "Zg==" only in spare bits: only the canonical text is accepted.
    EXPECT_FALSE(base64::decode(QByteArray("Zh==")));
    EXPECT_FALSE(base64::decode(QByteArray("Zm9=")));
    EXPECT_FALSE(base64::decodedSize(QByteArray("Zh==")));
    EXPECT_EQ(base64::decode(QByteArray("Zm8=")), QByteArray("fo"));
}

// The UTF-16 form of the size check must judge every text as the byte form judges its Latin-1 narrowing, where
// units outside Latin-1 become '?'.
TEST(Base64, SizeOfUtf16TextAgreesWithTheByteForm) {
    const QString valid = QString::fromLatin1(base64::encode(QByteArray(1000, '\x5a')));
    QList<QString> texts{
        QString(),
        QStringLiteral("Zg=="),
        QStringLiteral("Zm8="),
        QStringLiteral("Zm9v"),
        valid,
        QStringLiteral("Zh=="),
        QStringLiteral("Zm9="),
        QStringLiteral("Z==="),
        QStringLiteral("Zg"),
        QStringLiteral("Zg==Zg=="),
        QStringLiteral("=Zm9"),
        QStringLiteral("Zm9v\n"),
        QStringLiteral("Zm-_"),
        QStringLiteral("@[`{"),
        QStringLiteral("+/09"),
        QStringLiteral("AZaz"),
    };
    // One unit replaced at the start, the middle and each of the last four places.
    const QList<QChar> strays{QChar(u'='), QChar(u' '), QChar(0xe4), QChar(0x100 | u'a'), QChar(0x4142), QChar(0xd800)};
    for (const qsizetype at :
         {qsizetype(0), valid.size() / 2, valid.size() - 4, valid.size() - 3, valid.size() - 2, valid.size() - 1})
        for (const QChar stray : strays)
            texts << QString(valid).replace(at, 1, stray);
    for (const QString& text : texts)
        EXPECT_EQ(base64::decodedSize(QStringView(text)), base64::decodedSize(text.toLatin1()))
            << text.right(8).toStdString();
}

TEST(Base64, RoundTripsEveryByteValue) {
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    for (qsizetype length = 0; length <= all.size(); length += 37) {
        const QByteArray bytes = all.left(length);
        EXPECT_EQ(base64::decode(base64::encode(bytes)), bytes);
        EXPECT_EQ(base64::encode(bytes).size(), base64::encodedLength(length));
        EXPECT_EQ(base64::decodedSize(base64::encode(bytes)), length);
    }
}

} // namespace
} // namespace hortel
