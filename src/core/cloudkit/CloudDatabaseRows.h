#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct pg_result;

namespace hortel {

// The rows of one answer. Columns are read as sent: text, or raw bytes for binary answers. The typed readers
// are strict: SQL NULL or a value that does not parse as the type reads as nothing, never as a default.
class CloudDatabaseRows {
public:
    explicit CloudDatabaseRows(pg_result* result);
    CloudDatabaseRows(CloudDatabaseRows&&) noexcept;
    CloudDatabaseRows(const CloudDatabaseRows&) = delete;
    CloudDatabaseRows& operator=(const CloudDatabaseRows&) = delete;
    ~CloudDatabaseRows();

    int count() const;
    bool isNull(int row, int column) const;
    QByteArray bytes(int row, int column) const;
    QString text(int row, int column) const { return QString::fromUtf8(bytes(row, column)); }
    // A binary 4- or 8-byte integer, or a decimal integer text within 64 bits.
    std::optional<qint64> integer(int row, int column) const;
    // A binary boolean byte, or "t" / "f".
    std::optional<bool> boolean(int row, int column) const;

private:
    bool isBinary(int column) const;

    pg_result* result_;
};

} // namespace hortel
