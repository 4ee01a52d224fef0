#pragma once

#include "sync-model/VaultCloudKitConfiguration.h"

#include <QStringList>
#include <QVariantMap>

namespace hortel {

// The build's own cloud entitlements: which container, environment, team and application it was made for. A
// build made for anything else never reaches the cloud database.
namespace NativeCloudKitEntitlements {

const QStringList& keys();
// The set this build carries, formed from the maker's build settings.
QVariantMap current();
// Throws the configuration's own error, else CloudKitCipherError::unavailable at the first rule that fails.
void validate(const QVariantMap& entitlements, const VaultCloudKitConfiguration& configuration);

} // namespace NativeCloudKitEntitlements

} // namespace hortel
