/*
 * Loads qtbase's German catalogue from Qt's translations path and installs it. installed_ is true
 * only if both steps succeed, so the destructor removes only an installed translator.
 */
#include "panels/QtGermanTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace hortel {

QtGermanTexts::QtGermanTexts() {
    installed_ = translator_.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                                  QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
                 QCoreApplication::installTranslator(&translator_);
}

QtGermanTexts::~QtGermanTexts() {
    if (installed_)
        QCoreApplication::removeTranslator(&translator_);
}

} // namespace hortel
