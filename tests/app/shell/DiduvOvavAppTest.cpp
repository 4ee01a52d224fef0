/*
 * Tests the demo application window. A missing, invalid or mismatched manifest leaves a plain-text
 * error label as the window's only content. The demo configuration yields a root widget with a
 * single quit command. Ctrl+Q from an open sheet ends the application loop and locks the store,
 * and the window opens at the size openingSize computes. The fixture writes a manifest into a
 * temporary folder, wraps it in a bundle with a chosen identity, and builds the window with
 * options sharing the fixture's scheduler. showUnlocked then pumps work until the sample vault is
 * unlocked.
 */
#include "shell/DiduvOvavApp.h"

#include "app/shell/DemoSessionFixture.h"
#include "config/VaultProductConfigurationError.h"
#include "shell/DiduvOvavRoot.h"
#include "window/VaultView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace hortel {
namespace {

class DiduvOvavAppTest : public DemoSessionFixture {
protected:
    // A bundle of the given identity holding the manifest, or none.
    VaultFolderBundle bundle(const std::optional<QByteArray>& manifest, const QString& identity) {
        // A nullopt manifest writes nothing, leaving the folder without a manifest file for the
        // missing-manifest case.
        if (manifest) {
            QFile file(folder.filePath(VaultProductConfiguration::manifestResourceName()));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*manifest);
        }
        return VaultFolderBundle(folder.path(), identity);
    }

    static QByteArray manifestOf(const VaultProductConfiguration& product) {
        return QJsonDocument(product.toJson()).toJson();
    }

    // Puts a five-digit hex colour into the branding accent. The manifest stays well-formed JSON,
    // but the test below expects it to be rejected as invalid rather than as an identity mismatch.
    static QByteArray brokenAccent(const VaultProductConfiguration& product) {
        QJsonObject json = product.toJson();
        QJsonObject branding = json.value(QStringLiteral("branding")).toObject();
        branding.insert(QStringLiteral("accent"), QStringLiteral("#12345"));
        json.insert(QStringLiteral("branding"), branding);
        return QJsonDocument(json).toJson();
    }

    DiduvOvavSession::Options options() {
        // The session made by the fixture carries the test's scheduler and doubles.
        DiduvOvavSession::Options options;
        options.clipboard = std::make_shared<RecordingClipboard>();
        // Never the machine's buses.
        options.monitorsSession = false;
        options.scheduler = scheduler;
        options.backgroundExecutor = std::make_shared<InlineBackgroundExecutor>();
        return options;
    }

    // The demo's window over the demo's own configuration.
    std::unique_ptr<DiduvOvavApp> demoWindow() {
        const VaultProductConfiguration demo = VaultProductConfiguration::isolatedDemo();
        return std::make_unique<DiduvOvavApp>(bundle(manifestOf(demo), demo.bundleIdentifier()), options());
    }

    // Shows the window and runs its start until the sample vault is open; its root.
    DiduvOvavRoot* showUnlocked(DiduvOvavApp& window) {
        window.show();
        auto* root = qobject_cast<DiduvOvavRoot*>(window.centralWidget());
        EXPECT_NE(root, nullptr);
        // Uses the same 100-round bound as the fixture's finish. A null root skips the loop, and
        // the caller's check on the returned pointer reports the failure.
        for (int round = 0; root && round < 100 && root->session().store().state() != State::unlocked; ++round) {
            scheduler->runPosted();
            QCoreApplication::processEvents();
        }
        return root;
    }

    QTemporaryDir folder;
};

TEST_F(DiduvOvavAppTest, StartErrorsAreTheWindowsOnlyContent) {
    const VaultProductConfiguration demo = VaultProductConfiguration::isolatedDemo();
    const VaultProductConfiguration& product = VaultProductConfiguration::compiledDefault();
    using Error = VaultProductConfigurationError;
    const struct {
        const char* what;
        std::optional<QByteArray> manifest;
        QString identity;
        QString message;
    } cases[] = {
        {"a product, not a demo", manifestOf(product), product.bundleIdentifier(), Error::identityMismatch().message()},
        {"invalid configuration", brokenAccent(demo), demo.bundleIdentifier(), Error::invalid().message()},
        {"made for another identity", manifestOf(demo), QStringLiteral("org.example.other"),
         Error::identityMismatch().message()},
        {"no manifest", std::nullopt, demo.bundleIdentifier(), Error::missingManifest().message()},
    };
    // Two different causes end in identityMismatch here: a product configuration under its own
    // identity, and the demo under a foreign identity.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one folder, so the manifest is removed first. Otherwise a later case
        // would still find the previous case's file.
        QFile::remove(folder.filePath(VaultProductConfiguration::manifestResourceName()));
        DiduvOvavApp window(bundle(c.manifest, c.identity), options());
        window.show();
        const auto* text = qobject_cast<QLabel*>(window.centralWidget());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text().toStdString(), c.message.toStdString());
        EXPECT_EQ(text->textFormat(), Qt::PlainText);
        // The padding holds in the shown window.
        EXPECT_EQ(text->margin(), 30);
        // No root widget or session is created when the configuration is rejected.
        EXPECT_EQ(window.findChild<DiduvOvavRoot*>(), nullptr);
        EXPECT_EQ(window.findChild<DiduvOvavSession*>(), nullptr);
    }
}

TEST_F(DiduvOvavAppTest, TheDemoStartsUnderItsIdentityWithOnlyTheQuitCommand) {
    const auto app = demoWindow();
    DiduvOvavApp& window = *app;
    auto* root = qobject_cast<DiduvOvavRoot*>(window.centralWidget());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->session().product(), VaultProductConfiguration::isolatedDemo());

    // The menu bar must hold exactly one menu, and that menu exactly one action.
    const QList<QAction*> menus = window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 1);
    const QList<QAction*> commands = menus.first()->menu()->actions();
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.first()->text(), QStringLiteral("Beenden"));
    EXPECT_EQ(commands.first()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    // Showing must keep the root created at construction rather than replace it.
    ASSERT_EQ(showUnlocked(window), root);
    EXPECT_EQ(root->session().store().vault().entries.size(), 3);
    EXPECT_GE(window.minimumSizeHint().width(), 780);
    EXPECT_GE(window.minimumSizeHint().height(), 520);
}

// Ctrl+Q in an open sheet quits like "Beenden": the quit runs the session's end, which locks the store and
// closes the sheet.
TEST_F(DiduvOvavAppTest, CtrlQInAnOpenSheetQuitsAndTheQuitLocksAndClosesIt) {
    const auto window = demoWindow();
    DiduvOvavRoot* root = showUnlocked(*window);
    ASSERT_NE(root, nullptr);
    // Flushes pending deferred deletes so that findChild below finds the live VaultView and not
    // one already queued for deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* view = window->findChild<VaultView*>();
    ASSERT_NE(view, nullptr);
    view->openNewFolder();
    const QPointer<QDialog> sheet = view->sheets().sheet(WindowSheet::newFolder);
    ASSERT_TRUE(sheet);
    // The key click must reach the sheet, so the sheet is made the active window and the test
    // waits for that before entering the loop.
    QApplication::setActiveWindow(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));

    // The program's own loop, which the quit ends; a quit that never comes ends it after ten seconds.
    QTimer::singleShot(0, sheet, [&] { QTest::keyClick(sheet->focusWidget(), Qt::Key_Q, Qt::ControlModifier); });
    QTimer guard;
    guard.setSingleShot(true);
    // The guard exits with 1, which tells a timeout apart from the quit's 0 expected below.
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(root->session().store().state(), State::locked);
    // A sheet already deleted (null QPointer) or merely hidden both count as closed.
    EXPECT_TRUE(!sheet || !sheet->isVisible());
}

// The cases show the opening size capped at 1180 by 800 and shrunk to fit the available area. The
// laptop keeps the 1180 width but gets 664 of its 738 pixels of height. A screen smaller than the
// minimum still opens at the minimum, e.g. 640 by 480 gives 780 by 545.
TEST_F(DiduvOvavAppTest, OpeningSizeIsComfortableWithinTheScreenAndNeverBelowTheMinimum) {
    const QSize minimum(780, 545);
    const struct {
        const char* screen;
        QSize available;
        QSize opening;
    } cases[] = {
        {"large screen", {2560, 1400}, {1180, 800}},
        {"full HD", {1920, 1050}, {1180, 800}},
        {"laptop", {1366, 738}, {1180, 664}},
        {"small: the minimum", {800, 600}, {780, 545}},
        {"smaller than the minimum", {640, 480}, {780, 545}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        EXPECT_EQ(DiduvOvavApp::openingSize(minimum, c.available), c.opening);
    }
}

TEST_F(DiduvOvavAppTest, TheWindowOpensAtItsOpeningSizeWhereTheOverviewTitleFitsOnOneLine) {
    const auto app = demoWindow();
    DiduvOvavApp& window = *app;
    // The window already has its opening size for the test screen before it is shown.
    EXPECT_EQ(window.size(),
              DiduvOvavApp::openingSize(window.minimumSizeHint(), window.screen()->availableGeometry().size()));
    ASSERT_NE(showUnlocked(window), nullptr);
    EXPECT_GE(window.width(), 780);
    EXPECT_GE(window.height(), 520);

    // The test's screen is small; on a full HD screen the window opens larger, and the title takes one line.
    window.resize(DiduvOvavApp::openingSize(window.minimumSizeHint(), QSize(1920, 1050)));
    QCoreApplication::processEvents();
    QLabel* title = nullptr;
    // Keeps the last label whose text matches the title; the loop does not stop at the first
    // match.
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Deine Hortelübersicht"))
            title = label;
    ASSERT_NE(title, nullptr);
    // A height below two line spacings means the title stayed on a single line.
    EXPECT_LT(title->height(), 2 * title->fontMetrics().lineSpacing());
    // HORTEL_SCREENSHOT_DIR comes from the build. mkpath succeeds whether or not the folder
    // exists, and the grab is saved there as an image of the opened window.
    const QString folder = QStringLiteral(HORTEL_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/window-opening-size.png")));
}

} // namespace
} // namespace hortel
