#pragma once

#include <QDialog>
#include <QString>

#include <functional>

namespace hortel {

// How to manage further fingerprints (VaultFingerprintHelp): a title, three steps and "Schließen"; outside the
// demonstration also a button for the system settings, which hands the settings application's identifier to the
// opener and stays open.
class FingerprintHelpSheet final : public QDialog {
    Q_OBJECT

public:
    // Starts the application with a bundle identifier, when the system has one.
    using Opener = std::function<void(const QString& bundleIdentifier)>;

    // Linux desktops name applications by desktop entries, none of them by a macOS bundle identifier: the system
    // finds no application for it, and nothing happens.
    static void openApplication(const QString& bundleIdentifier);

    FingerprintHelpSheet(bool isDemo, QWidget* parent, Opener opener = &openApplication);
};

} // namespace hortel
