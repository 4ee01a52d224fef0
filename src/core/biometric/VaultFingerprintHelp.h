#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace hortel {

// The fixed help on managing fingers for Touch ID: the system keeps the fingers, every finger of the user
// unlocks alike, and a changed set of fingers can end the set-up, which is then repeated after a
// master-password unlock.
namespace VaultFingerprintHelp {

QString title();
// The system settings application, by its bundle identifier.
QString settingsBundleIdentifier();
// Three texts, each beginning with its number, a full stop and a blank.
QStringList steps();
// One line beneath the steps: where fingers are enrolled on this system, which has no macOS settings.
QString enrolmentOnThisSystem();
// Calls the opener once, with settingsBundleIdentifier(); keeps nothing.
void navigate(const std::function<void(const QString&)>& opener);

} // namespace VaultFingerprintHelp

} // namespace hortel
