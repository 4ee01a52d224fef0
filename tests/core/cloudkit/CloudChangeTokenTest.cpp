/*
 * Checks how CloudChangeToken is archived and read back. A 36-byte archive is taken apart at its
 * offsets: a 4-byte magic, a 16-byte incarnation, then an 8-byte big-endian sequence and floor.
 * The older 28-byte form with magic "HCT1" reads with a zero floor. The tests also cover how
 * survives() compares a later value with the sequence and the floor, and which malformed byte
 * strings read as nothing.
 */
#include "cloudkit/CloudChangeToken.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace hortel {
namespace {

const QUuid incarnation = QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"));

// Encodes a value as eight big-endian bytes, the same encoding the archive uses for the sequence
// and the floor; for example 7 becomes seven zero bytes followed by 0x07.
QByteArray integer(qint64 value) {
    char bytes[8];
    qToBigEndian<qint64>(value, bytes);
    return QByteArray(bytes, 8);
}

// A checkpoint kept from before tokens carried a floor goes on where it stopped and expires as it did then.
TEST(CloudChangeToken, ArchiveOfTheFirstFormatReadsWithoutAFloor) {
    // The old layout is magic, incarnation and sequence only, 4 + 16 + 8 = 28 bytes.
    const std::optional<CloudChangeToken> first =
        CloudChangeToken::unarchive(QByteArrayLiteral("HCT1") + incarnation.toRfc4122() + integer(7));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (CloudChangeToken{incarnation, 7, 0}));
    EXPECT_TRUE(first->survives(7));
    EXPECT_FALSE(first->survives(8));
}

TEST(CloudChangeToken, SurvivesUntilTheFloorPassesBothItsSequenceAndItsFloor) {
    const CloudChangeToken token{incarnation, 3, 9};
    EXPECT_EQ(CloudChangeToken::unarchive(token.archive()), token);
    EXPECT_TRUE(token.survives(9));
    EXPECT_FALSE(token.survives(10));
    // The sequence 12 is above the floor 9, so survives(12) still holds; the limit is the larger
    // of the two values.
    EXPECT_TRUE((CloudChangeToken{incarnation, 12, 9}.survives(12)));
}

TEST(CloudChangeToken, BytesThatAreNoArchiveReadAsNothing) {
    // The current archive is 36 bytes, so offset 20 starts the sequence and offset 28 starts the
    // floor in the cases below.
    const QByteArray archive = CloudChangeToken{incarnation, 3, 9}.archive();
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"one byte short", archive.chopped(1)},
        {"one byte more", archive + 'x'},
        {"other magic", QByteArrayLiteral("HCT3") + archive.mid(4)},
        {"first magic at the new length", QByteArrayLiteral("HCT1") + archive.mid(4)},
        {"null incarnation", QByteArrayLiteral("HCT2") + QUuid().toRfc4122() + archive.mid(20)},
        {"negative sequence", archive.left(20) + integer(-1) + integer(9)},
        {"negative floor", archive.left(28) + integer(-1)},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(CloudChangeToken::unarchive(entry.bytes), std::nullopt) << entry.name;
}

} // namespace
} // namespace hortel
