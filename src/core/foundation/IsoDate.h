#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>
#include <stdexcept>

// Dates as this system writes them: UTC, whole seconds, "Z" (for example 2024-05-01T12:30:00Z).
namespace hortel::isodate {

// A date that has no text which reads back: writing it would leave a file that no longer opens.
class UnwritableDate : public std::domain_error {
public:
    UnwritableDate() : std::domain_error("date outside the years 1 to 9999") {}
};

// Whether the date has a text that reads back as the same instant (to the second): a valid date that falls in
// the years 1 to 9999 in UTC.
bool writable(const QDateTime& date);

// Throws UnwritableDate for a date that is not writable().
QString format(const QDateTime& date);

// Accepts "Z" or a numeric offset; a text without a zone is rejected, and so is an instant outside the years 1 to
// 9999 in UTC, which could not be written again. Fractions are dropped, so a parsed value always formats back to
// one text.
std::optional<QDateTime> parse(QStringView text);

// The date in UTC with the fraction of a second removed.
QDateTime wholeSeconds(const QDateTime& date);

} // namespace hortel::isodate
