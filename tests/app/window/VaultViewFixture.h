/*
 * Shared fixture that builds the demo session, seeds it and shows a 1000 by 700 VaultView over its
 * unlocked store. Tests act on the window through the view pointer, click sidebar rows by their
 * text, read the sidebar's rows in order and look up named children. The members are declared so
 * that the view is destroyed first, before the session and the motion preference it was built
 * with.
 */
#pragma once

#include "app/shell/DemoSessionFixture.h"
#include "views/MotionPreference.h"
#include "window/VaultSidebar.h"
#include "window/VaultView.h"

#include <QListWidget>
#include <QTest>

namespace hortel {

// The vault window over the seeded, unlocked demo vault: one folder "Beispiele" holding a login, a key and a
// bank account.
class VaultViewFixture : public DemoSessionFixture {
protected:
    void SetUp() override {
        session = makeSession();
        // Seeding must leave the store unlocked, or every test built on this fixture stops here.
        seed(*session);
        ASSERT_EQ(store().state(), State::unlocked);
        view = std::make_unique<VaultView>(store(), session->product(), motion);
        view->resize(1000, 700);
        view->show();
    }

    VaultStore& store() const { return session->store(); }

    // Clicks the sidebar row with this text.
    void clickRow(const QString& text) {
        QListWidget* list = view->sidebar()->findChild<QListWidget*>(QStringLiteral("vault.sidebarList"));
        // Exact matching plus the count check means a missing or duplicated row text fails instead
        // of clicking the wrong row.
        const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        const QRect rect = list->visualItemRect(found.first());
        // Clicks the centre of the row's rectangle on the viewport, the way a user would, so the
        // sidebar's own click handling runs.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    QStringList sidebarRows() const {
        QStringList rows;
        const QListWidget* list = view->sidebar()->findChild<QListWidget*>(QStringLiteral("vault.sidebarList"));
        for (int i = 0; i < list->count(); ++i)
            rows << list->item(i)->text();
        return rows;
    }

    template <typename T> T* child(const QString& name) const {
        T* found = view->findChild<T*>(name);
        // A missing child is reported as a failure but still returned as nullptr, so callers that
        // dereference it crash.
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    // Declared before session and view, so it is destroyed after the view that refers to it.
    FixedMotionPreference motion{true};
    std::unique_ptr<DiduvOvavSession> session;
    std::unique_ptr<VaultView> view;
};

} // namespace hortel
