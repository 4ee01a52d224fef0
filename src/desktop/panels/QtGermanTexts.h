#pragma once

#include <QTranslator>

namespace hortel {

// Qt's own German texts, for the buttons, labels and titles of its dialogs (the file panels), installed for as long
// as this object lives. The program speaks German whatever the system's language is.
class QtGermanTexts {
public:
    QtGermanTexts();
    ~QtGermanTexts();
    QtGermanTexts(const QtGermanTexts&) = delete;
    QtGermanTexts& operator=(const QtGermanTexts&) = delete;

    // False when Qt's translations are not installed: its dialogs then speak English.
    bool installed() const { return installed_; }

private:
    QTranslator translator_;
    bool installed_ = false;
};

} // namespace hortel
