#include "foundation/Base64.h"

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
