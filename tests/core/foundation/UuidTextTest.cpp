/*
 * Checks the text form of UUIDs. uuidText writes upper-case hyphenated hex without braces.
 * parseUuidText accepts that layout in any letter case, and parseCanonicalUuidText accepts only
 * text that uuidText itself would write, so a strict parse always writes back unchanged.
 */
#include "foundation/UuidText.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

TEST(UuidText, ParsingAcceptsEitherCaseAndTheCanonicalFormOnlyUpperCase) {
    const QUuid uuid = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    const QString canonical = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    ASSERT_EQ(uuidText(uuid), canonical);
    struct Case {
        QString text;
        bool parses;
        bool canonical;
    };
    // Each row gives the text, whether the lenient parse accepts it and whether the strict one
    // does. A single lower-case letter is enough to fail the strict parse, while braces, missing
    // hyphens, a non-hex digit, an underscore or a non-ASCII letter fail both.
    const Case cases[] = {
        {canonical, true, true},
        {canonical.toLower(), true, false},
        {QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950e"), true, false},
        {QStringLiteral("00000000-0000-0000-0000-000000000000"), true, true},
        {QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}"), false, false},
        {QStringLiteral("0F8FAD5BD9CB469FA16570867728950E"), false, false},
        {QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950G"), false, false},
        {QStringLiteral("0F8FAD5B-D9CB-469F-A165_70867728950E"), false, false},
        {QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950É"), false, false},
        {QString(), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseUuidText(c.text).has_value(), c.parses) << c.text.toStdString();
        const auto strict = parseCanonicalUuidText(c.text);
        EXPECT_EQ(strict.has_value(), c.canonical) << c.text.toStdString();
        if (strict) {
            EXPECT_EQ(uuidText(*strict), c.text);
        }
    }
}

TEST(UuidText, RandomUuidsReadBackInEitherCase) {
    for (int i = 0; i < 200; ++i) {
        const QUuid uuid = QUuid::createUuid();
        EXPECT_EQ(parseUuidText(uuidText(uuid)), uuid);
        // Reading back through lower case must yield the same UUID, so the lenient parse folds
        // case instead of refusing it.
        EXPECT_EQ(parseUuidText(uuidText(uuid).toLower()), uuid);
        EXPECT_EQ(parseCanonicalUuidText(uuidText(uuid)), uuid);
    }
    EXPECT_EQ(parseUuidText(QStringLiteral("00000000-0000-0000-0000-000000000000")), QUuid());
}

} // namespace
} // namespace hortel
