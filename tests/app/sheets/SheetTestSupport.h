#pragma once

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace hortel::testing {

// The widgets of a type below root that a user could see (hidden faces and kind blocks excluded).
template <typename T> QList<T*> shown(const QWidget* root) {
    QList<T*> found;
    for (T* widget : root->findChildren<T*>())
        if (widget->isVisibleTo(root))
            found << widget;
    return found;
}

// A button's text as the user reads it: "&&" shows one ampersand, a single one marks a mnemonic.
inline QString readableText(const QAbstractButton* button) {
    QString text = button->text();
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    return text.replace(u'\x01', u'&');
}

inline QPushButton* buttonNamed(const QWidget* root, const QString& text) {
    for (QPushButton* button : shown<QPushButton>(root))
        if (readableText(button) == text)
            return button;
    return nullptr;
}

inline QLineEdit* fieldNamed(const QWidget* root, const QString& placeholder) {
    for (QLineEdit* field : shown<QLineEdit>(root))
        if (field->placeholderText() == placeholder)
            return field;
    return nullptr;
}

inline QGroupBox* boxTitled(const QWidget* root, const QString& title) {
    for (QGroupBox* box : shown<QGroupBox>(root))
        if (box->title() == title)
            return box;
    return nullptr;
}

// Replaces the text of the field with the placeholder by typing.
inline void typeInto(const QWidget* root, const QString& placeholder, const QString& text) {
    QLineEdit* field = fieldNamed(root, placeholder);
    ASSERT_TRUE(field) << placeholder.toStdString();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

// What undo brings back into a field once it shows its text, as a probe of its edit history would. Leaves the
// field unmasked.
inline QString undoneText(QLineEdit* field) {
    field->setEchoMode(QLineEdit::Normal);
    field->undo();
    return field->text();
}

// Every text a label or a line edit shows, in the order of the widget tree.
inline QStringList shownTexts(const QWidget* root) {
    QStringList texts;
    for (QWidget* widget : shown<QWidget>(root)) {
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts << label->text();
        else if (auto* field = qobject_cast<QLineEdit*>(widget))
            texts << field->text();
    }
    return texts;
}

inline bool showsText(const QWidget* root, const QString& text) {
    return shownTexts(root).contains(text);
}

// Saves what the widget shows under the build folder's screenshots, for a person to look at.
inline void saveScreenshot(QWidget* widget, const QString& name) {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    QDir().mkpath(folder);
    widget->adjustSize();
    widget->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
}

} // namespace hortel::testing
