/*
 * Starts the Qt application with German Qt texts, the application font and the icon. It uses the
 * demo identifier as desktop file name and bundle identity, builds the program from the :/config
 * resources, and runs the event loop.
 */
#include "config/MakerBuildSettings.h"
#include "config/VaultBundle.h"
#include "panels/QtGermanTexts.h"
#include "shell/DiduvOvavProgram.h"
#include "style/TextStyle.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const hortel::QtGermanTexts qtTexts;
    hortel::applyApplicationFont();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/hortel-logo.png")));
    // The application id is the identity the configuration must be made for.
    const QString identity = hortel::maker::demoIdentifier();
    QGuiApplication::setDesktopFileName(identity);
    const hortel::VaultFolderBundle bundle(QStringLiteral(":/config"), identity);
    // The program lives on the stack for the whole event loop.
    const hortel::DiduvOvavProgram program(bundle);
    return QApplication::exec();
}
