/*
 * Builds the fingerprint help dialog from VaultFingerprintHelp's title and lines, and supplies the
 * default opener, which starts the desktop's user settings panel. The opener is called only
 * through VaultFingerprintHelp::navigate when the settings button is clicked.
 */
#include "window/FingerprintHelpSheet.h"

#include "biometric/VaultFingerprintHelp.h"
#include "style/TextStyle.h"
#include "window/UserSettingsPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace hortel {

std::optional<FingerprintHelpSheet::Opener> FingerprintHelpSheet::systemOpener() {
    const std::optional<UserSettingsPanel> panel = UserSettingsPanel::installed();
    if (!panel)
        return std::nullopt;
    // The lambda keeps its own copy of the found panel. It ignores any identifier other than the
    // settings application's, and it drops open()'s result.
    return [panel = *panel](const QString& bundleIdentifier) {
        if (bundleIdentifier == VaultFingerprintHelp::settingsBundleIdentifier())
            panel.open();
    };
}

FingerprintHelpSheet::FingerprintHelpSheet(bool isDemo, QWidget* parent, std::optional<Opener> opener)
    : QDialog(parent) {
    setObjectName(QStringLiteral("sheet.fingerprintHelp"));
    setWindowTitle(VaultFingerprintHelp::title());
    setFixedWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto* heading = new QLabel(VaultFingerprintHelp::title(), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(textFont(TextStyle::title2));
    layout->addWidget(heading);
    // The steps come first, then the line on enrolment on this system.
    const QStringList lines = VaultFingerprintHelp::steps() << VaultFingerprintHelp::enrolmentOnThisSystem();
    for (const QString& step : lines) {
        auto* text = new QLabel(step, this);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setFont(textFont(TextStyle::body));
        layout->addWidget(text);
    }
    auto* buttons = new QHBoxLayout;
    auto* close = new QPushButton(QStringLiteral("Schließen"), this);
    close->setObjectName(QStringLiteral("fingerprintHelp.close"));
    // Only Schließen closes the sheet, by accepting it.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    buttons->addStretch();
    // When there is no opener, for example because systemOpener found no panel, or in the
    // demonstration, the settings button is left out entirely.
    if (!isDemo && opener) {
        auto* settings = new QPushButton(QStringLiteral("macOS-Systemeinstellungen öffnen"), this);
        settings->setObjectName(QStringLiteral("fingerprintHelp.settings"));
        connect(settings, &QPushButton::clicked, this,
                [opener = std::move(*opener)] { VaultFingerprintHelp::navigate(opener); });
        buttons->addWidget(settings);
    }
    layout->addLayout(buttons);
}

} // namespace hortel
