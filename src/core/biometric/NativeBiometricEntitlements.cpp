/*
 * Builds this build's entitlement set from the cloud entitlements' application identifier. It also
 * checks a set against an optional access group.
 */
#include "biometric/NativeBiometricEntitlements.h"

#include "cloudkit/NativeCloudKitEntitlements.h"

#include <QStringList>

namespace hortel::NativeBiometricEntitlements {

namespace {
const QString applicationKey = QStringLiteral("com.apple.application-identifier");
const QString accessGroupsKey = QStringLiteral("keychain-access-groups");
} // namespace

QVariantMap current() {
    // One application identity per build, shared with its cloud entitlements.
    const QString application = NativeCloudKitEntitlements::current().value(applicationKey).toString();
    return {{applicationKey, application}, {accessGroupsKey, QStringList{application}}};
}

bool permit(const QVariantMap& entitlements, const std::optional<QString>& accessGroup) {
    const QVariant application = entitlements.value(applicationKey);
    // Example: an identifier stored as empty text, or as anything but a QString, is refused even
    // without an access group.
    if (application.typeId() != QMetaType::QString || application.toString().isEmpty())
        return false;
    if (!accessGroup)
        return true;
    const QVariant groups = entitlements.value(accessGroupsKey);
    // With group G, a set passes only when its groups are exactly [G] and its identifier is G.
    // Groups [G, H], or a G that differs from the identifier, fail.
    return groups.typeId() == QMetaType::QStringList && groups.toStringList() == QStringList{*accessGroup} &&
           *accessGroup == application.toString();
}

} // namespace hortel::NativeBiometricEntitlements
