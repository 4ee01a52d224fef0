#pragma once

#include "cloudkit/CloudDatabaseRows.h"
#include "cloudkit/NativeCloudKitCipherClient.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace hortel {

// How a read asks the server for a record's fields so that no more than the record format's small texts ever
// leave it, whatever the stored record holds.

// left(expression, ...): the text, cut on the server one character past the bound the client accepts.
QByteArray cloudBoundedText(const QByteArray& expression);
// A column selected by cloudBoundedText; nothing when it is NULL or longer than the bound.
std::optional<QString> cloudBoundedTextValue(const CloudDatabaseRows& rows, int row, int column);
// The same; invalidRecord when it is NULL or longer than the bound.
QString cloudBoundedTextAt(const CloudDatabaseRows& rows, int row, int column);

// The columns of the fields object named by expression: each of the five named fields as its JSON type ('s'
// string, 'n' number, 'o' any other; NULL when absent) followed by its bounded text, then whether a "cipher"
// field and whether any field beyond the five carries a value.
QByteArray cloudFieldColumns(const QByteArray& expression);
constexpr int cloudFieldColumnCount = 7;
// Reads those columns, from column first on, into the record's fields and otherFields; invalidRecord for a
// text past the bound, a number that does not parse or an unknown type.
void readCloudFieldColumns(const CloudDatabaseRows& rows, int row, int first, CloudDatabaseRecord& record);

} // namespace hortel
