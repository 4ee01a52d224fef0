#pragma once

#include <QDialog>
#include <QStringList>

namespace hortel {

// How to manage further fingerprints: a title, three steps and "Schließen"; outside the demonstration also a
// button for the system settings, which does nothing where no settings application can be named.
class FingerprintHelpSheet final : public QDialog {
    Q_OBJECT

public:
    static QString title();
    static QStringList steps();

    FingerprintHelpSheet(bool isDemo, QWidget* parent);
};

} // namespace hortel
