#include "FuzzCheck.h"

#include "foundation/UuidText.h"

using namespace hortel;
using fuzz::require;

// A UUID text that reads is the canonical text in either case; Qt's own reader finds the same UUID in it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    const std::optional<QUuid> uuid = parseUuidText(text);
    const std::optional<QUuid> canonical = parseCanonicalUuidText(text);
    if (!uuid) {
        require(!canonical, "the canonical reader accepts only what the reader accepts");
        return 0;
    }
    const QString written = uuidText(*uuid);
    require(written == text.toUpper(), "the text is the canonical text in either case");
    require(canonical.has_value() == (written == text), "the canonical reader accepts exactly the written text");
    require(!canonical || *canonical == *uuid, "both readers read the same UUID");
    require(parseUuidText(written) == uuid, "the written text reads back");
    require(QUuid::fromString(text) == *uuid, "Qt reads the same UUID");
    return 0;
}
