#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace hortel {

// One of the four bank texts of an entry. Never stored; the raw value is the German title shown to the user.
enum class BankAccountField {
    accountHolder,
    bankName,
    iban,
    bic,
};

inline constexpr std::array<BankAccountField, 4> allBankAccountFields = {
    BankAccountField::accountHolder, BankAccountField::bankName, BankAccountField::iban, BankAccountField::bic};

QString rawValue(BankAccountField field);
// Matches the four titles exactly.
std::optional<BankAccountField> bankAccountField(QStringView title);

} // namespace hortel
