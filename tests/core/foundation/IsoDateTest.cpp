#include "foundation/IsoDate.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

TEST(IsoDate, FormatsUtcWithWholeSeconds) {
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1714566600750, Qt::UTC);
    EXPECT_EQ(isodate::format(date), QStringLiteral("2024-05-01T12:30:00Z"));
}

TEST(IsoDate, ParsesZoneAndOffsetsAndDropsFractions) {
    const std::pair<const char*, const char*> cases[] = {
        {"2024-05-01T12:30:00Z", "2024-05-01T12:30:00Z"},
        {"2024-05-01T12:30:00.999Z", "2024-05-01T12:30:00Z"},
        {"2024-05-01T14:30:00+02:00", "2024-05-01T12:30:00Z"},
        {"2024-05-01T11:00:00-01:30", "2024-05-01T12:30:00Z"},
    };
    for (const auto& [text, expected] : cases) {
        const auto date = isodate::parse(QString::fromLatin1(text));
        ASSERT_TRUE(date) << text;
        EXPECT_EQ(isodate::format(*date), QString::fromLatin1(expected)) << text;
    }
}

TEST(IsoDate, RejectsTextsWithoutZoneOrOutOfRange) {
    const char* invalid[] = {"2024-05-01T12:30:00",
                             "2024-05-01 12:30:00Z",
                             "2024-13-01T12:30:00Z",
                             "2024-02-30T12:30:00Z",
                             "2024-05-01T12:30:00Z\n",
                             "",
                             "2024-05-01"};
    for (const char* text : invalid)
        EXPECT_FALSE(isodate::parse(QString::fromLatin1(text))) << text;
}

} // namespace
} // namespace hortel
