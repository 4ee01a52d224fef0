/*
 * Wraps one libpq result, which the object owns and clears once. A move leaves the source holding
 * null, so only one destructor calls PQclear. The typed readers check for SQL NULL first and then
 * decide by the column's format: raw big-endian bytes for binary answers, text for the rest.
 */
#include "cloudkit/CloudDatabaseRows.h"

#include <QtEndian>

#include <libpq-fe.h>

#include <charconv>

namespace hortel {

CloudDatabaseRows::CloudDatabaseRows(pg_result* result) : result_(result) {}

// The source gives up the result, so its destructor skips PQclear and the result is not cleared
// twice.
CloudDatabaseRows::CloudDatabaseRows(CloudDatabaseRows&& other) noexcept : result_(other.result_) {
    other.result_ = nullptr;
}

CloudDatabaseRows::~CloudDatabaseRows() {
    if (result_)
        PQclear(result_);
}

int CloudDatabaseRows::count() const {
    return PQntuples(result_);
}

bool CloudDatabaseRows::isNull(int row, int column) const {
    return PQgetisnull(result_, row, column) != 0;
}

bool CloudDatabaseRows::isBinary(int column) const {
    return PQfformat(result_, column) != 0;
}

QByteArray CloudDatabaseRows::bytes(int row, int column) const {
    return QByteArray(PQgetvalue(result_, row, column), PQgetlength(result_, row, column));
}

std::optional<qint64> CloudDatabaseRows::integer(int row, int column) const {
    if (isNull(row, column))
        return std::nullopt;
    const QByteArray value = bytes(row, column);
    // Only 4-byte (int4) and 8-byte (int8) values are read; any other width, such as a 2-byte
    // int2, reads as nothing rather than being misread.
    if (isBinary(column)) {
        if (value.size() == 4)
            return qFromBigEndian<qint32>(value.constData());
        if (value.size() == 8)
            return qFromBigEndian<qint64>(value.constData());
        return std::nullopt;
    }
    qint64 parsed = 0;
    const char* end = value.constData() + value.size();
    const auto [stop, error] = std::from_chars(value.constData(), end, parsed);
    // Partial or out-of-range text reads as nothing: "12x" stops before its end, and
    // "99999999999999999999" gives result_out_of_range.
    if (value.isEmpty() || error != std::errc() || stop != end)
        return std::nullopt;
    return parsed;
}

std::optional<bool> CloudDatabaseRows::boolean(int row, int column) const {
    if (isNull(row, column))
        return std::nullopt;
    const QByteArray value = bytes(row, column);
    // A binary boolean is a single byte 1 or 0; anything else, such as "true" or a two-byte value,
    // reads as nothing.
    const QByteArray yes = isBinary(column) ? QByteArray(1, '\1') : QByteArrayLiteral("t");
    const QByteArray no = isBinary(column) ? QByteArray(1, '\0') : QByteArrayLiteral("f");
    if (value == yes)
        return true;
    if (value == no)
        return false;
    return std::nullopt;
}

} // namespace hortel
