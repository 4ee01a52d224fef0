#include "foundation/SecureBytes.h"

#include "support/WipeRecorder.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

using testing::WipeRecorder;

const QByteArray secret("correct horse battery staple");

// Every time the buffer moves to larger storage, the storage it leaves was zeroed before release; dropping the
// buffer wipes the last one.
TEST(SecureBuffer, GrowthAndDropWipeEveryBlockItLeaves) {
    WipeRecorder wipes;
    QByteArray expected;
    const char* last = nullptr;
    qsizetype lastSize = 0;
    {
        SecureBuffer buffer;
        for (int i = 0; i < 2000; ++i) {
            const char* before = buffer.bytes().constData();
            const qsizetype sizeBefore = buffer.size();
            if (i % 2)
                buffer.append(secret);
            else
                buffer.append('#');
            expected.append(i % 2 ? secret : QByteArray("#"));
            const bool moved = sizeBefore > 0 && buffer.bytes().constData() != before;
            EXPECT_TRUE(!moved || wipes.sawWiped(before, sizeBefore)) << "growth at " << sizeBefore;
        }
        EXPECT_EQ(buffer.bytes(), expected);
        EXPECT_GE(wipes.blocks.size(), 5);
        last = buffer.bytes().constData();
        lastSize = buffer.size();
    }
    EXPECT_TRUE(wipes.sawWiped(last, lastSize));
    EXPECT_TRUE(wipes.allZeroed());
}

// A writer that knows its size reserves it and never moves; clearing wipes and keeps the storage.
TEST(SecureBuffer, ReservedRoomDoesNotMoveAndClearWipes) {
    WipeRecorder wipes;
    SecureBuffer buffer;
    buffer.reserve(100 * secret.size());
    const char* storage = buffer.bytes().constData();
    for (int i = 0; i < 100; ++i)
        std::memcpy(buffer.extend(secret.size()), secret.constData(), size_t(secret.size()));
    EXPECT_EQ(buffer.bytes().constData(), storage);
    EXPECT_TRUE(wipes.blocks.isEmpty());
    buffer.truncate(secret.size());
    EXPECT_EQ(buffer.bytes(), secret);
    // The cut bytes are wiped in place: the storage still holds them, zeroed, up to the old size.
    EXPECT_EQ(QByteArrayView(storage + secret.size(), 99 * secret.size()), QByteArray(99 * secret.size(), '\0'));
    buffer.clear();
    EXPECT_EQ(buffer.size(), 0);
    EXPECT_EQ(QByteArrayView(storage, secret.size()), QByteArray(secret.size(), '\0'));
    buffer.append(secret);
    EXPECT_EQ(buffer.bytes().constData(), storage);
}

// take() hands the bytes over unwiped; wiping them is then the taker's duty.
TEST(SecureBuffer, TakeHandsTheBytesOver) {
    WipeRecorder wipes;
    QByteArray taken;
    {
        SecureBuffer buffer;
        buffer.reserve(secret.size());
        buffer.append(secret);
        taken = buffer.take();
        EXPECT_EQ(buffer.size(), 0);
    }
    EXPECT_EQ(taken, secret);
    EXPECT_TRUE(wipes.blocks.isEmpty());
    SecureBytes held(std::move(taken));
}

TEST(SecureReserve, MovesIntoLargerStorageAndWipesTheOld) {
    WipeRecorder wipes;
    QByteArray bytes = secret;
    bytes.detach();
    const char* old = bytes.constData();
    secureReserve(bytes, 4096);
    EXPECT_EQ(bytes, secret);
    EXPECT_GE(bytes.capacity(), 4096);
    EXPECT_TRUE(wipes.sawWiped(old, secret.size()));
    // Enough room already: nothing moves.
    const char* now = bytes.constData();
    secureReserve(bytes, 100);
    EXPECT_EQ(bytes.constData(), now);
}

TEST(SecureBytes, WipesWhenDroppedOrReplaced) {
    WipeRecorder wipes;
    QByteArray first = secret;
    first.detach();
    const char* firstData = first.constData();
    SecureBytes held(std::move(first));
    QByteArray second = secret + secret;
    second.detach();
    const char* secondData = second.constData();
    held = SecureBytes(std::move(second));
    EXPECT_TRUE(wipes.sawWiped(firstData, secret.size()));
    { SecureBytes dropped(std::move(held)); }
    EXPECT_TRUE(wipes.sawWiped(secondData, 2 * secret.size()));
}

// Bytes another QByteArray still shares are that owner's: wiping them would change a live value.
TEST(SecureBytes, LeavesSharedBytesAlone) {
    WipeRecorder wipes;
    QByteArray kept = secret;
    kept.detach();
    {
        SecureBytes held(kept);
        SecureBuffer buffer(kept);
        buffer.append('!');
    }
    EXPECT_EQ(kept, secret);
    EXPECT_FALSE(wipes.sawWiped(kept.constData(), kept.size()));
}

} // namespace
} // namespace hortel
