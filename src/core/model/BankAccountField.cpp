/*
 * Maps each bank field to its German title through a table in enumeration order, and maps back by
 * comparing the text with each title in turn; a text that matches none gives nothing.
 */
#include "model/BankAccountField.h"

namespace hortel {
namespace {

// Indexed by the enumeration's value.
constexpr const char* titles[] = {"Kontoinhaber", "Bankname", "IBAN", "BIC"};

} // namespace

QString rawValue(BankAccountField field) {
    return QString::fromLatin1(titles[size_t(field)]);
}

std::optional<BankAccountField> bankAccountField(QStringView title) {
    for (const BankAccountField field : allBankAccountFields) {
        if (QLatin1StringView(titles[size_t(field)]) == title)
            return field;
    }
    return std::nullopt;
}

} // namespace hortel
