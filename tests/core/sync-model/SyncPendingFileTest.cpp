/*
 * Checks the JSON form of a pending sync file: a name plus its bytes as base64 text, which
 * round-trips unchanged; reading needs both keys with the right types and skips unknown ones.
 */
#include "sync-model/SyncPendingFile.h"

#include "foundation/Json.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

TEST(SyncPendingFile, JsonFormIsNameAndBase64Bytes) {
    // The explicit length 4 keeps the leading zero byte, where a plain C string would end.
    const SyncPendingFile file{QStringLiteral("bootstrap-x.json"), QByteArray("\x00\xff{}", 4)};
    EXPECT_EQ(json::compact(file.toJson()), QByteArray(R"({"bytes":"AP97fQ==","name":"bootstrap-x.json"})"));
    EXPECT_EQ(SyncPendingFile::fromJson(file.toJson()), file);
}

TEST(SyncPendingFile, ReadingRequiresBothKeysAndIgnoresOthers) {
    // An empty bytes string decodes to an empty array, and the extra key is ignored.
    EXPECT_EQ(SyncPendingFile::fromJson(json::parseObject(R"({"name":"n","bytes":"","extra":1})")),
              (SyncPendingFile{QStringLiteral("n"), QByteArray()}));
    // Missing name, missing bytes, a numeric name, a lone base64 character and null bytes each
    // raise DecodeError.
    const char* broken[] = {R"({"name":"n"})", R"({"bytes":""})", R"({"name":1,"bytes":""})",
                            R"({"name":"n","bytes":"A"})", R"({"name":"n","bytes":null})"};
    for (const char* text : broken)
        EXPECT_THROW(SyncPendingFile::fromJson(json::parseObject(text)), json::DecodeError) << text;
}

} // namespace
} // namespace hortel
