#include "window/FingerprintHelpSheet.h"

#include "style/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace hortel {

QString FingerprintHelpSheet::title() {
    return QStringLiteral("Weitere Fingerabdrücke verwalten");
}

QStringList FingerprintHelpSheet::steps() {
    return {QStringLiteral("1. In den macOS-Systemeinstellungen den Bereich Touch ID öffnen und weitere Finger dort "
                           "verwalten."),
            QStringLiteral("2. Alle im selben macOS-Benutzerkonto hinterlegten Finger sind für die App "
                           "gleichberechtigt. Die App erkennt keine Person oder einen einzelnen Finger."),
            QStringLiteral("3. Änderungen am Fingerabdrucksatz können die bisherige Touch-ID-Freigabe ungültig "
                           "machen. Danach den Hortel mit dem Master-Passwort entsperren und „Touch ID "
                           "einrichten“ ausdrücklich erneut wählen.")};
}

FingerprintHelpSheet::FingerprintHelpSheet(bool isDemo, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("sheet.fingerprintHelp"));
    setWindowTitle(title());
    setFixedWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto* heading = new QLabel(title(), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(textFont(TextStyle::title2));
    layout->addWidget(heading);
    for (const QString& step : steps()) {
        auto* text = new QLabel(step, this);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setFont(textFont(TextStyle::body));
        layout->addWidget(text);
    }
    auto* buttons = new QHBoxLayout;
    auto* close = new QPushButton(QStringLiteral("Schließen"), this);
    close->setObjectName(QStringLiteral("fingerprintHelp.close"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    buttons->addStretch();
    if (!isDemo) {
        // No desktop here names a settings application for fingerprints the way the text means it.
        auto* settings = new QPushButton(QStringLiteral("macOS-Systemeinstellungen öffnen"), this);
        settings->setObjectName(QStringLiteral("fingerprintHelp.settings"));
        buttons->addWidget(settings);
    }
    layout->addLayout(buttons);
}

} // namespace hortel
