#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

namespace hortel {

// How to manage further fingerprints (VaultFingerprintHelp): a title, three steps, where fingers are enrolled on
// this system and "Schließen"; outside the demonstration, where there is an opener, also a button for the system
// settings, which hands the settings application's identifier to the opener and stays open.
class FingerprintHelpSheet final : public QDialog {
    Q_OBJECT

public:
    // Starts the application with a bundle identifier, when the system has one.
    using Opener = std::function<void(const QString& bundleIdentifier)>;

    // Opens the desktop's user settings panel for the settings application's identifier; nothing where no such
    // panel is installed.
    static std::optional<Opener> systemOpener();

    FingerprintHelpSheet(bool isDemo, QWidget* parent, std::optional<Opener> opener = systemOpener());
};

} // namespace hortel
