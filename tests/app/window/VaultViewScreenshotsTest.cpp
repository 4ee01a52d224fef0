/*
 * Writes PNG pictures of the vault window for a person to look at, in the light palette and then
 * in a dark one. Two extra folders and an address-only login are added first, so the pictures
 * cover a long folder name, an empty folder and every kind of card. For each palette the window is
 * saved as the overview at two widths, as all entries, as the empty folder and as a search with no
 * matches.
 */
#include "app/window/VaultViewFixture.h"

#include "store/VaultStore.h"

#include <QDir>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace hortel {
namespace {

// Pictures of the window for a person to look at, under the build folder's screenshots/.
class VaultViewScreenshots : public VaultViewFixture {
protected:
    void save(const QString& name) {
        // Lets pending layout and paint events run so the grab shows the window's current state.
        QCoreApplication::processEvents();
        // The folder sits next to the test build directory and is created if it does not exist
        // yet.
        const QString folder = QStringLiteral(QT_TESTCASE_BUILDDIR "/../screenshots");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QImage image = view->grab().toImage();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(folder + QLatin1Char('/') + name)) << name.toStdString();
    }

    static QPalette darkPalette() {
        QPalette palette;
        const QColor window(30, 30, 32);
        const QColor text(235, 235, 240);
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Base, QColor(40, 40, 44));
        palette.setColor(QPalette::AlternateBase, QColor(46, 46, 50));
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::Button, QColor(54, 54, 58));
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::PlaceholderText, QColor(160, 160, 168));
        palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
        palette.setColor(QPalette::HighlightedText, Qt::white);
        return palette;
    }

    // Every kind of card: the sample login, key and bank account, and a login with only a web address.
    void addLoginWithAddressOnly() {
        VaultEntry entry;
        entry.title = QStringLiteral("Webmail");
        entry.url = QStringLiteral("https://mail.example.org");
        entry.password = QStringLiteral("x");
        ASSERT_TRUE(store().upsert(entry));
    }
};

TEST_F(VaultViewScreenshots, SaveTheWindowInItsStates) {
    // "Arbeit" is left empty, which gives the empty-folder picture; the long name tests how the
    // sidebar and tiles fit text.
    ASSERT_TRUE(store().createFolder(QStringLiteral("Privat und Familie – Unterlagen")));
    ASSERT_TRUE(store().createFolder(QStringLiteral("Arbeit")));
    addLoginWithAddressOnly();

    for (const bool dark : {false, true}) {
        const QString suffix = dark ? QStringLiteral("-dark") : QString();
        // A default-constructed palette puts the light look back for the first pass.
        view->setPalette(dark ? darkPalette() : QPalette());
        view->goToOverview();
        view->resize(780, 620);
        save(QStringLiteral("window-overview-780") + suffix + QStringLiteral(".png"));
        view->resize(1400, 820);
        save(QStringLiteral("window-overview-1400") + suffix + QStringLiteral(".png"));

        view->resize(1000, 700);
        view->setSelection(SidebarSelection::allEntries());
        save(QStringLiteral("window-entries") + suffix + QStringLiteral(".png"));
        // If no folder named "Arbeit" exists, the without-folder selection set here is what gets
        // saved.
        view->setSelection(SidebarSelection::withoutFolder());
        view->setQuery(QString());
        for (const Folder& folder : store().vault().folders)
            if (folder.name == QStringLiteral("Arbeit"))
                view->setSelection(SidebarSelection::folder(folder.id));
        save(QStringLiteral("window-empty-folder") + suffix + QStringLiteral(".png"));
        view->setSelection(SidebarSelection::overview());
        // A query that matches nothing, with the overview selected, gives the no-results picture;
        // clearing it afterwards leaves the second pass starting without a query.
        view->setQuery(QStringLiteral("gibt es nicht"));
        save(QStringLiteral("window-no-results") + suffix + QStringLiteral(".png"));
        view->setQuery(QString());
    }
}

} // namespace
} // namespace hortel
