/*
 * Fixed German help texts on managing the fingers that Touch ID accepts, plus a helper that hands
 * the settings application's identifier to an opener the caller supplies. Each function builds its
 * result anew on every call and keeps no state.
 */
#include "biometric/VaultFingerprintHelp.h"

namespace hortel::VaultFingerprintHelp {

QString title() {
    return QStringLiteral("Weitere Fingerabdrücke verwalten");
}

QString settingsBundleIdentifier() {
    return QStringLiteral("com.apple.systempreferences");
}

QStringList steps() {
    // The third step sends the user back through a master-password unlock, the only session in
    // which enrolment is accepted.
    return {QStringLiteral("1. In den macOS-Systemeinstellungen den Bereich Touch ID öffnen und weitere Finger dort "
                           "verwalten."),
            QStringLiteral("2. Alle im selben macOS-Benutzerkonto hinterlegten Finger sind für die App "
                           "gleichberechtigt. Die App erkennt keine Person oder einen einzelnen Finger."),
            QStringLiteral("3. Änderungen am Fingerabdrucksatz können die bisherige Touch-ID-Freigabe ungültig "
                           "machen. Danach den Hortel mit dem Master-Passwort entsperren und „Touch ID "
                           "einrichten“ ausdrücklich erneut wählen.")};
}

QString enrolmentOnThisSystem() {
    // Meant for systems without the macOS settings, naming where fingers are enrolled there
    // instead.
    return QStringLiteral("Auf diesem System werden Finger in den Benutzereinstellungen der Arbeitsumgebung "
                          "(Bereich „Benutzer“, Fingerabdruck-Anmeldung) oder im Terminal mit „fprintd-enroll“ "
                          "hinterlegt.");
}

void navigate(const std::function<void(const QString&)>& opener) {
    // The opener decides how the identifier is used; navigate only supplies it.
    opener(settingsBundleIdentifier());
}

} // namespace hortel::VaultFingerprintHelp
