#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace hortel {

// Whether this build may keep a protected Touch ID item: its own entitlement set, formed from the maker's build
// settings, stands for the code signature. The application bundle and its provisioning profile, which a signed
// build also needs elsewhere, have no counterpart here.
namespace NativeBiometricEntitlements {

// The set this build carries: its application identifier and the one access group it may use, the same.
QVariantMap current();
// The application identifier is a non-empty text; with an access group, the entitlement's groups are exactly
// that group, which is the application identifier itself.
bool permit(const QVariantMap& entitlements, const std::optional<QString>& accessGroup);

} // namespace NativeBiometricEntitlements

} // namespace hortel
