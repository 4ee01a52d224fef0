#include "config/MakerBuildSettings.h"
#include "config/VaultBundle.h"
#include "panels/QtGermanTexts.h"
#include "shell/DiduvOvavApp.h"
#include "shell/TerminationSignalRoute.h"
#include "style/TextStyle.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const hortel::QtGermanTexts qtTexts;
    // Ended by the system or the terminal, the program quits as through its menu.
    const hortel::TerminationSignalRoute quitOnSignals(&QCoreApplication::quit);
    hortel::applyApplicationFont();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/hortel-logo.png")));
    // The application id is the identity the configuration must be made for.
    const QString identity = hortel::maker::demoIdentifier();
    QGuiApplication::setDesktopFileName(identity);
    const hortel::VaultFolderBundle bundle(QStringLiteral(":/config"), identity);
    hortel::DiduvOvavApp window(bundle);
    window.show();
    return QApplication::exec();
}
