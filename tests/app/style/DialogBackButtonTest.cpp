/*
 * Tests a back button placed in a window-modal dialog. The Sheet fixture builds an owner window,
 * opens the dialog over it with the button and a focused line edit, and counts how often the
 * button's action runs. The tests check the button's text, icon and font, and that both a click
 * and Escape pressed in the field run that action without closing the dialog.
 */
#include "style/DialogBackButton.h"

#include "style/TextStyle.h"

#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace hortel {
namespace {

struct Sheet {
    QWidget owner;
    QDialog* dialog = nullptr;
    DialogBackButton* back = nullptr;
    QLineEdit* field = nullptr;
    int actions = 0;

    Sheet() {
        owner.resize(400, 300);
        owner.show();
        dialog = new QDialog(&owner);
        dialog->setWindowModality(Qt::WindowModal);
        // The action only counts calls, so a run of the action can be told apart from the dialog
        // closing itself.
        back = new DialogBackButton([this] { ++actions; }, dialog);
        field = new QLineEdit(dialog);
        auto* layout = new QVBoxLayout(dialog);
        layout->addWidget(back);
        layout->addWidget(field);
        // open() shows the dialog without blocking; making it the active window and focusing the
        // field lets the field hold focus when Escape is sent.
        dialog->open();
        QApplication::setActiveWindow(dialog);
        field->setFocus();
    }
};

TEST(DialogBackButton, ShowsZurueckWithAChevronAt16Medium) {
    Sheet sheet;
    EXPECT_EQ(sheet.back->text(), QStringLiteral("Zurück"));
    EXPECT_FALSE(sheet.back->icon().isNull());
    EXPECT_EQ(sheet.back->font().pixelSize(), 16);
    EXPECT_EQ(sheet.back->font().weight(), QFont::Medium);
    // With autoDefault off, the button does not become the dialog's default button for the Enter
    // key.
    EXPECT_FALSE(sheet.back->autoDefault());
}

// A click and Escape run the creator's action once each; neither closes the sheet on its own.
TEST(DialogBackButton, ClickAndEscapeRunTheActionOnceAndCloseNothing) {
    Sheet sheet;
    QTest::mouseClick(sheet.back, Qt::LeftButton);
    EXPECT_EQ(sheet.actions, 1);
    QTest::keyClick(sheet.field, Qt::Key_Escape);
    EXPECT_EQ(sheet.actions, 2);
    EXPECT_TRUE(sheet.dialog->isVisible());
    // Visibility is the real check here: reject() would also leave a result of 0 but would hide
    // the dialog.
    EXPECT_EQ(sheet.dialog->result(), 0);
}

} // namespace
} // namespace hortel
