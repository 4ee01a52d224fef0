/*
 * Parses arbitrary text as an ISO date and checks that every date that parses formats to one
 * stable text. That text must read back as the same instant, and the compact JSON writer must
 * write the same text.
 */
#include "FuzzCheck.h"

#include "foundation/IsoDate.h"
#include "foundation/Json.h"

using namespace hortel;
using fuzz::require;

// A date that reads is written as one text, which reads back as the same instant; the direct writer writes it too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    const std::optional<QDateTime> date = isodate::parse(text);
    if (!date)
        return 0;
    // Whatever zone or fraction the text carried, the parsed date comes back as whole seconds in
    // UTC.
    require(date->timeSpec() == Qt::UTC && date->time().msec() == 0, "a read date is UTC in whole seconds");
    require(isodate::writable(*date), "a read date is writable");
    const QString written = isodate::format(*date);
    const std::optional<QDateTime> again = isodate::parse(written);
    require(again && *again == *date, "the written text reads back as the same instant");
    require(isodate::format(*again) == written, "writing again gives the same text");
    // Text that ends in Z and is as long as the written form must already be that form, character
    // for character.
    if (text.endsWith(u'Z') && text.size() == written.size())
        require(written == text, "a text in the written form is written back unchanged");
    json::CompactWriter writer;
    writer.date(*date);
    require(writer.bytes() == '"' + written.toLatin1() + '"', "the direct writer writes the same text");
    return 0;
}
