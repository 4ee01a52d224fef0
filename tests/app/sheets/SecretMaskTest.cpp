/*
 * Checks that secretMask shows one bullet per user-perceived character, with a floor of twelve. It
 * also checks that pinText shows twelve bullets for any non-empty hidden PIN, the digits when
 * revealed, and "Nicht hinterlegt" when the PIN is empty.
 */
#include "sheets/SecretMask.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

const QChar bullet(0x2022);

TEST(SecretMask, CountsCharactersAsTheUserSeesThem) {
    // A family of three joined by zero-width joiners: five code points, eight UTF-16 units, one character.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // A flag: two regional indicators.
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    const struct {
        const char* name;
        QString value;
        int bullets;
    } cases[] = {
        {"empty", QString(), 12},
        {"five letters", QStringLiteral("abcde"), 12},
        {"exactly twelve", QString(12, u'x'), 12},
        {"thirteen", QString(13, u'x'), 13},
        {"twenty", QString(20, u'x'), 20},
        {"thirteen family emoji", family.repeated(13), 13},
        {"thirteen flags", flag.repeated(13), 13},
        {"thirteen letters with combining accents", QStringLiteral("e\u0301").repeated(13), 13},
        {"a blank", QStringLiteral(" "), 12},
    };
    // Length is counted in graphemes. Thirteen family emoji give 13 bullets, not the 104 their
    // UTF-16 units would give; short, blank and empty values all get the floor of twelve.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(secretMask(c.value), QString(c.bullets, bullet));
    }
    EXPECT_EQ(graphemeCount(family), 1);
}

TEST(SecretMask, PinShowsTwelveBulletsWhateverItsLength) {
    const struct {
        const char* name;
        QString value;
        bool revealed;
        QString shown;
    } cases[] = {
        {"empty, hidden", QString(), false, QStringLiteral("Nicht hinterlegt")},
        {"empty, revealed", QString(), true, QStringLiteral("Nicht hinterlegt")},
        {"four digits, hidden", QStringLiteral("1234"), false, QString(12, bullet)},
        {"twenty digits, hidden", QString(20, u'7'), false, QString(12, bullet)},
        {"four digits, revealed", QStringLiteral("1234"), true, QStringLiteral("1234")},
    };
    // An empty PIN shows the same "not stored" text whether revealed or hidden; any other hidden
    // PIN shows exactly twelve bullets.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pinText(c.value, c.revealed), c.shown);
    }
}

} // namespace
} // namespace hortel
