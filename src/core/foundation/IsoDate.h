#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

// Dates as this system writes them: UTC, whole seconds, "Z" (for example 2024-05-01T12:30:00Z).
namespace hortel::isodate {

QString format(const QDateTime& date);

// Accepts "Z" or a numeric offset; a text without a zone is rejected. Fractions are dropped, so a parsed
// value always formats back to one text.
std::optional<QDateTime> parse(QStringView text);

// The date in UTC with the fraction of a second removed.
QDateTime wholeSeconds(const QDateTime& date);

} // namespace hortel::isodate
