/*
 * Checks the file panels that the desktop's store factories give the store by driving Qt's
 * non-native file dialogs with simulated keys and clicks in a shown window. Each store operation
 * (export, import and folder grant) is started, and the dialog it opens is found as a child of the
 * window. The dialog is checked for modality, modes, filters and texts, then either accepted with
 * a typed path or cancelled. An accepted panel is judged by its effect on files, on the pending
 * import or on the saved folder selection; a cancelled one must change nothing. Two further tests
 * cover a panel whose window is destroyed and the German texts Qt shows once its translations are
 * installed.
 */
#include "desktop/panels/PanelStoreFixture.h"

#include "panels/QtGermanTexts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace hortel::testing {
namespace {

// The status the store reports once a folder selection is saved.
const QString grantedStatus = QStringLiteral(
    "Ordnerauswahl gespeichert. Inhalte und Passwort noch nicht geprüft; Hortel und Sicherungen bleiben unverändert.");

// The panels' store in front of a window the user works in.
class SystemVaultFilePanelsTest : public PanelStoreFixture {
protected:
    void SetUp() override {
        // ASSERT_NO_FATAL_FAILURE stops this SetUp when folder creation in the base fails, since a
        // failed ASSERT there only returns from the base's SetUp.
        ASSERT_NO_FATAL_FAILURE(PanelStoreFixture::SetUp());
        window.resize(900, 600);
        window.show();
        activate(window);
    }

    // As the window manager does once a dialog above the window closes, and a click into the window does.
    static void activate(QWidget& window) {
        window.activateWindow();
        // Waits until the window is reported active; panels are parented to the active window, so
        // without this wait the panel might attach elsewhere.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    void TearDown() override {
        // The store is destroyed first, then settle runs all 50 rounds because its condition is
        // never true. This flushes queued work and deferred deletions before the window itself is
        // destroyed.
        store.reset();
        settle([] { return false; });
    }

    // A store whose session read the vault file.
    void makeUnlockedStore() {
        putFile(vaultPath, vaultBytes, 0600);
        makeStore();
        // The session is opened from the same bytes that were written to the file, so the export
        // can be compared against them.
        VaultStoreTestAccess::openSession(*store, VaultPayload(), vaultBytes);
    }

    // The panel the store's operation opened.
    QFileDialog* shownPanel() {
        QFileDialog* panel = nullptr;
        // A dialog can exist before it is shown, so the search also waits for it to become
        // visible. The result is whatever was last found, which may be null or hidden.
        settle([&] {
            panel = window.findChild<QFileDialog*>();
            return panel && panel->isVisible();
        });
        return panel;
    }

    bool panelGone() {
        return settle([&] { return window.findChild<QFileDialog*>() == nullptr; });
    }

    static QPushButton* button(QFileDialog& panel, QDialogButtonBox::ButtonRole role) {
        // Finds the dialog's button box by its object name. A missing box yields no buttons, and
        // the function then returns nullptr.
        auto* box = panel.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        for (QAbstractButton* b : box ? box->buttons() : QList<QAbstractButton*>()) {
            if (box->buttonRole(b) == role)
                return qobject_cast<QPushButton*>(b);
        }
        return nullptr;
    }

    // Types the path into the panel's name field and presses its accept button.
    static void choose(QFileDialog& panel, const QString& path) {
        auto* name = panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        // Selecting all and pressing Backspace empties the field before typing, so a proposed name
        // is not left in front of the typed path.
        name->selectAll();
        QTest::keyClick(name, Qt::Key_Backspace);
        QTest::keyClicks(name, path);
        QPushButton* accept = button(panel, QDialogButtonBox::AcceptRole);
        ASSERT_TRUE(accept);
        // Checks that the accept button is enabled before clicking it, so a path the panel will
        // not accept fails here instead of leading to a click that does nothing.
        ASSERT_TRUE(accept->isEnabled());
        QTest::mouseClick(accept, Qt::LeftButton);
    }

    static void cancel(QFileDialog& panel) {
        QPushButton* reject = button(panel, QDialogButtonBox::RejectRole);
        ASSERT_TRUE(reject);
        QTest::mouseClick(reject, Qt::LeftButton);
    }

    // What every panel is: Qt's own dialog, a child of the active window and modal to it, shown.
    static void expectWindowModal(QFileDialog& panel, QWidget& window) {
        EXPECT_TRUE(panel.isVisible());
        EXPECT_EQ(panel.parentWidget(), &window);
        EXPECT_EQ(panel.windowModality(), Qt::WindowModal);
        // DontUseNativeDialog keeps the panel a QFileDialog widget that findChild and the
        // simulated input can reach.
        EXPECT_TRUE(panel.testOption(QFileDialog::DontUseNativeDialog));
    }

    QWidget window;
};

TEST_F(SystemVaultFilePanelsTest, TheExportSavesWhereTheUserChoseUnderTheProposedName) {
    makeUnlockedStore();
    store->exportBackup();
    QFileDialog* panel = shownPanel();
    ASSERT_TRUE(panel);
    expectWindowModal(*panel, window);
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(panel->fileMode(), QFileDialog::AnyFile);
    EXPECT_EQ(panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(),
              QStringLiteral("Morvane-Hortel-Sicherung.json"));
    // Nothing of its own: title, filters and button are those of any save dialog.
    QFileDialog plain;
    plain.setOption(QFileDialog::DontUseNativeDialog);
    plain.setAcceptMode(QFileDialog::AcceptSave);
    EXPECT_EQ(panel->windowTitle(), plain.windowTitle());
    EXPECT_EQ(panel->nameFilters(), plain.nameFilters());
    EXPECT_EQ(panel->mimeTypeFilters(), QStringList());
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), plain.labelText(QFileDialog::Accept));

    const QString target = elsewhere + QStringLiteral("/Sicherung-Mai.json");
    choose(*panel, target);
    EXPECT_TRUE(panelGone());
    EXPECT_FALSE(store->errorMessage());
    ASSERT_TRUE(QFileInfo::exists(target));
    // The backup is written with owner-only 0600 permissions, and it decodes to the same combined
    // payload as the vault file.
    EXPECT_EQ(permissionBits(target), mode_t(0600));
    const VaultEnvelope backup = VaultEnvelopeValidation::decode(fileBytes(target));
    EXPECT_EQ(backup.payload().combined, VaultEnvelopeValidation::decode(vaultBytes).payload().combined);
}

TEST_F(SystemVaultFilePanelsTest, TheImportOpensOneJsonFileAndAsksForItsPassword) {
    putFile(vaultPath, vaultBytes, 0600);
    makeStore();
    const QString backup = elsewhere + QStringLiteral("/Sicherung.json");
    putFile(backup, sampleEnvelopeBytes());
    putFile(elsewhere + QStringLiteral("/Notizen.txt"), "keine Sicherung");
    store->importBackup();
    QFileDialog* panel = shownPanel();
    ASSERT_TRUE(panel);
    expectWindowModal(*panel, window);
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(panel->mimeTypeFilters(), QStringList{QStringLiteral("application/json")});
    ASSERT_EQ(panel->nameFilters().size(), 1);
    EXPECT_TRUE(panel->nameFilters().constFirst().contains(QStringLiteral("*.json")))
        << panel->nameFilters().constFirst().toStdString();
    QFileDialog plain;
    plain.setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_EQ(panel->windowTitle(), plain.windowTitle());
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), plain.labelText(QFileDialog::Accept));

    choose(*panel, backup);
    EXPECT_TRUE(panelGone());
    // Accepting does not import yet: the store keeps the chosen path, tied to the current session,
    // until a password is given.
    ASSERT_TRUE(store->pendingImport());
    EXPECT_EQ(store->pendingImport()->path, backup);
    EXPECT_EQ(store->pendingImport()->sessionID, store->sessionID());
    EXPECT_FALSE(store->errorMessage());
}

TEST_F(SystemVaultFilePanelsTest, TheGrantOffersOnlyFoldersFromTheKnownBackupFolder) {
    makeStore();
    store->grantBackupFolderAccess();
    QFileDialog* panel = shownPanel();
    ASSERT_TRUE(panel);
    expectWindowModal(*panel, window);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Sicherungsordner freigeben"));
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("Ordner freigeben"));
    EXPECT_EQ(button(*panel, QDialogButtonBox::AcceptRole)->text(), QStringLiteral("Ordner freigeben"));
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(panel->testOption(QFileDialog::ShowDirsOnly));
    // The panel opens in the backup folder and offers no way to create new folders there.
    EXPECT_FALSE(panel->findChild<QToolButton*>(QStringLiteral("newFolderButton"))->isEnabled()) << "no new folders";
    EXPECT_EQ(panel->directory().absolutePath(), backupFolder);

    choose(*panel, backupFolder);
    EXPECT_TRUE(panelGone());
    // The grant finishes later than the panel closes, so settle waits for the saved selection
    // before the preference, directory and status are checked.
    ASSERT_TRUE(settle([&] { return store->hasSavedBackupFolderSelection(); }));
    EXPECT_TRUE(preferences->stored);
    EXPECT_EQ(store->backupDirectory(), backupFolder);
    EXPECT_EQ(store->backupStatus(), grantedStatus);
    EXPECT_FALSE(store->errorMessage());
}

TEST_F(SystemVaultFilePanelsTest, ACancelledPanelDoesNothing) {
    struct Case {
        const char* name;
        std::function<void()> start;
    };
    const Case cases[] = {
        {"export", [&] { store->exportBackup(); }},
        {"import", [&] { store->importBackup(); }},
        {"grant", [&] { store->grantBackupFolderAccess(); }},
    };
    makeUnlockedStore();
    // Snapshot of all three folders. Every cancelled panel must leave them, the preferences, the
    // status and the unlocked state unchanged.
    const QStringList before = folderEntries(privateFolder) + folderEntries(elsewhere) + folderEntries(backupFolder);
    const QString backupStatus = store->backupStatus();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.start();
        QFileDialog* panel = shownPanel();
        ASSERT_TRUE(panel);
        cancel(*panel);
        EXPECT_TRUE(panelGone());
        // Leftover work is flushed, and the window is made active again so the next case's panel
        // attaches to it.
        settle([] { return false; });
        activate(window);
        EXPECT_EQ(folderEntries(privateFolder) + folderEntries(elsewhere) + folderEntries(backupFolder), before);
        EXPECT_FALSE(store->pendingImport());
        EXPECT_FALSE(preferences->stored);
        EXPECT_EQ(store->backupStatus(), backupStatus);
        EXPECT_FALSE(store->errorMessage());
        EXPECT_EQ(store->state(), VaultStore::State::unlocked);
    }
}

// A panel whose window goes away answers as cancelled: the operation waiting on it ends and writes nothing.
TEST_F(SystemVaultFilePanelsTest, APanelClosedWithItsWindowAnswersCancelled) {
    makeUnlockedStore();
    // The panels are made directly rather than through the store, so the dialog is parented to the
    // other window, which is active at that point.
    auto panels = desktopStoreFactories().filePanels(*store);
    auto other = std::make_unique<QWidget>();
    other->show();
    activate(*other);
    const auto answer = observe(panels->saveFile(QStringLiteral("Sicherung.json")));
    QFileDialog* panel = other->findChild<QFileDialog*>();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(answer->done);
    // Destroying the window destroys its child dialog. The answer then completes at once, with no
    // error and a value that is present but false.
    other.reset();
    ASSERT_TRUE(answer->done);
    EXPECT_FALSE(answer->error);
    ASSERT_TRUE(answer->value);
    EXPECT_FALSE(*answer->value);
}

TEST_F(SystemVaultFilePanelsTest, QtsOwnTextsSpeakGerman) {
    const QtGermanTexts german;
    ASSERT_TRUE(german.installed()) << "Debian's qt6-translations-l10n provides qtbase_de";
    // The program installs the texts before it has a window; here the window takes in the change first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    makeStore();
    store->grantBackupFolderAccess();
    QFileDialog* panel = shownPanel();
    ASSERT_TRUE(panel);
    // The mnemonic ampersand is removed before the cancel text is compared.
    EXPECT_EQ(button(*panel, QDialogButtonBox::RejectRole)->text().remove(u'&'), QStringLiteral("Abbrechen"));
    EXPECT_EQ(panel->labelText(QFileDialog::LookIn), QStringLiteral("Suchen in:"));
    EXPECT_EQ(button(*panel, QDialogButtonBox::AcceptRole)->text(), QStringLiteral("Ordner freigeben"));
    // A fixed size gives the saved screenshot of the panel the same dimensions on every run.
    panel->resize(760, 480);
    QDir().mkpath(QStringLiteral(HORTEL_SCREENSHOT_DIR));
    EXPECT_TRUE(panel->grab().save(QStringLiteral(HORTEL_SCREENSHOT_DIR "/grant-panel.png")));
    cancel(*panel);
    EXPECT_TRUE(panelGone());
}

} // namespace
} // namespace hortel::testing
