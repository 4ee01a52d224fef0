/*
 * Tests EntryQuickView, a read-only view of one entry, on an UnlockedStoreFixture whose store owns
 * a clipboard and a scheduler that the tests steer and inspect. Every copy, whether by button, key
 * or menu, must go through the store. The store marks the content secret and clears it thirty
 * scheduler seconds later, and the desktop clipboard and selection buffer must stay untouched.
 * SetUp opens the vault, viewOf builds a view over the store, and checks read the screen through
 * shown, buttonNamed, showsText and the copy note.
 */
#include "app/sheets/SheetTestSupport.h"
#include "support/UnlockedStoreFixture.h"
#include "support/X11TestRun.h"

#include "sheets/EntryQuickView.h"
#include "sheets/SecretValueField.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace hortel::testing {
namespace {

// Mask character; expected masks are built from runs of it.
const QChar bullet(0x2022);
// Fixed ending of every copy note, after the name of what was copied.
const QString noteEnd = QStringLiteral(" – Zwischenablage wird nach 30 Sekunden geleert.");

class EntryQuickViewTest : public UnlockedStoreFixture {
protected:
    // Opens the vault before each test, so every view works against an unlocked store.
    void SetUp() override { openVault(withRevisions({}, {})); }

    std::unique_ptr<EntryQuickView> viewOf(const VaultEntry& shownEntry) {
        // The edit callback only counts presses in edits.
        return std::make_unique<EntryQuickView>(*store, shownEntry, [this] { ++edits; });
    }

    static VaultEntry login(const QString& password, const QString& username = QStringLiteral("anna"),
                            const QString& url = QStringLiteral("https://mail.example")) {
        VaultEntry e = entry(QStringLiteral("Mail"));
        e.username = username;
        e.password = password;
        e.url = url;
        return e;
    }

    // A key entry keeps its designation in username and its keys in password and secondSecret. The
    // url is set so tests can check that it is never shown.
    static VaultEntry key(const QString& first, const QString& second, const QString& designation = {}) {
        VaultEntry e = entry(QStringLiteral("Signatur"), EntryKind::secret);
        e.username = designation;
        e.password = first;
        e.secondSecret = second;
        e.url = QStringLiteral("https://nie-gezeigt.example");
        return e;
    }

    // The IBAN can be passed as an empty string to test an account without one; no BIC is set.
    static VaultEntry bank(const QString& pin, const QString& iban = QStringLiteral("DE02120300000000202051")) {
        VaultEntry e = entry(QStringLiteral("Girokonto"), EntryKind::bankAccount);
        e.accountHolder = QStringLiteral("Anna Muster");
        e.bankName = QStringLiteral("Beispielbank");
        e.iban = iban;
        e.username = QStringLiteral("anna-online");
        e.password = pin;
        e.url = QStringLiteral("https://bank.example");
        e.notes = QStringLiteral("Karte im Safe");
        return e;
    }

    // Texts of the visible secret fields, masked or revealed.
    static QStringList secretTexts(const QWidget* view) {
        QStringList texts;
        for (const SecretValueField* field : shown<SecretValueField>(view))
            texts << field->text();
        return texts;
    }

    // Empty when the copy note is missing or hidden, so no note and an empty note compare the
    // same.
    static QString copyNote(const QWidget* view) {
        const auto* note = view->findChild<QLabel*>(QStringLiteral("entry.copyNote"));
        return note && note->isVisibleTo(view) ? note->text() : QString();
    }

    int edits = 0;
};

// Logins and keys show at least twelve bullets and otherwise one per user-visible character.
// Thirteen multi-code-point emoji therefore give thirteen bullets, not one per code unit. A bank
// PIN always shows twelve, whatever its length. One Anzeigen button reveals every secret and
// toggles its text to Ausblenden and back.
TEST_F(EntryQuickViewTest, MasksCountCharactersAndOneSwitchRevealsEverySecret) {
    const QString emoji = QStringLiteral("\U0001F469\U0001F3FD\u200D\U0001F4BB");
    const struct {
        const char* name;
        VaultEntry shown;
        QStringList masked;
        QStringList revealed;
    } cases[] = {
        {"five characters", login(QStringLiteral("abcde")), {QString(12, bullet)}, {QStringLiteral("abcde")}},
        {"twenty characters", login(QString(20, u'p')), {QString(20, bullet)}, {QString(20, u'p')}},
        {"thirteen emoji of several code points",
         login(emoji.repeated(13)),
         {QString(13, bullet)},
         {emoji.repeated(13)}},
        {"empty password", login(QString()), {QString(12, bullet)}, {QString()}},
        {"key with a second key",
         key(QStringLiteral("k1"), QString(14, u'z')),
         {QString(12, bullet), QString(14, bullet)},
         {QStringLiteral("k1"), QString(14, u'z')}},
        {"bank PIN of four digits", bank(QStringLiteral("1234")), {QString(12, bullet)}, {QStringLiteral("1234")}},
        {"bank PIN of twenty digits", bank(QString(20, u'9')), {QString(12, bullet)}, {QString(20, u'9')}},
        {"bank without PIN",
         bank(QString()),
         {QStringLiteral("Nicht hinterlegt")},
         {QStringLiteral("Nicht hinterlegt")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto view = viewOf(c.shown);
        EXPECT_EQ(secretTexts(view.get()), c.masked);
        QPushButton* reveal = buttonNamed(view.get(), QStringLiteral("Anzeigen"));
        ASSERT_TRUE(reveal);
        // Exactly one Anzeigen button among the visible buttons, so a key's two secrets share one
        // switch.
        EXPECT_EQ(shown<QPushButton>(view.get()).count(reveal), 1);
        // Only a bank account without a PIN has nothing to reveal; its field reads Nicht
        // hinterlegt and the button is disabled.
        const bool revealable = !(c.shown.kind == EntryKind::bankAccount && c.shown.password.isEmpty());
        EXPECT_EQ(reveal->isEnabled(), revealable);
        if (!revealable)
            continue;
        QTest::mouseClick(reveal, Qt::LeftButton);
        EXPECT_EQ(secretTexts(view.get()), c.revealed);
        EXPECT_EQ(reveal->text(), QStringLiteral("Ausblenden"));
        QTest::mouseClick(reveal, Qt::LeftButton);
        EXPECT_EQ(secretTexts(view.get()), c.masked);
        EXPECT_EQ(reveal->text(), QStringLiteral("Anzeigen"));
    }
}

// Group box titles must appear in this order for each kind. Present and absent texts check further
// labels, and the key's url must never be shown.
TEST_F(EntryQuickViewTest, EachKindShowsItsBoxesInOrder) {
    const auto boxTitles = [](const QWidget* view) {
        QStringList titles;
        for (const QGroupBox* box : shown<QGroupBox>(view))
            titles << box->title();
        return titles;
    };
    // Empty user name and url, to check the text shown for a missing user name.
    VaultEntry plainLogin = login(QStringLiteral("pw"), QString(), QString());
    VaultEntry notedKey = key(QStringLiteral("k1"), QString(), QStringLiteral("Release"));
    notedKey.notes = QStringLiteral("für Builds");
    const struct {
        const char* name;
        VaultEntry shown;
        QStringList boxes;
        QStringList present;
        QStringList absent;
    } cases[] = {
        {"login",
         login(QStringLiteral("pw")),
         {QStringLiteral("Benutzername"), QStringLiteral("Passwort")},
         {QStringLiteral("https://mail.example"), QStringLiteral("anna")},
         {}},
        {"login without user name and address",
         plainLogin,
         {QStringLiteral("Benutzername"), QStringLiteral("Passwort")},
         {QStringLiteral("Kein Benutzername")},
         {}},
        {"key without designation or second key",
         key(QStringLiteral("k1"), QString()),
         {QStringLiteral("Schlüssel / Signatur")},
         {},
         {QStringLiteral("https://nie-gezeigt.example")}},
        {"key with designation and notes",
         notedKey,
         {QStringLiteral("Bezeichnung"), QStringLiteral("Schlüssel / Signatur"), QStringLiteral("Notizen")},
         {QStringLiteral("Release"), QStringLiteral("für Builds")},
         {QStringLiteral("https://nie-gezeigt.example")}},
        {"bank account",
         bank(QStringLiteral("1234"), QString()),
         {QStringLiteral("Kontoinhaber"), QStringLiteral("Bankname"), QStringLiteral("IBAN"), QStringLiteral("BIC"),
          QStringLiteral("Anmeldename / Benutzerkennung"), QStringLiteral("Passwort / PIN"),
          QStringLiteral("Login-Webseite"), QStringLiteral("Notizen")},
         {QStringLiteral("Onlinebanking (optional)"), QStringLiteral("Nicht hinterlegt"),
          QStringLiteral("https://bank.example")},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto view = viewOf(c.shown);
        EXPECT_EQ(boxTitles(view.get()), c.boxes);
        EXPECT_TRUE(showsText(view.get(), c.shown.title));
        for (const QString& text : c.present)
            EXPECT_TRUE(showsText(view.get(), text)) << text.toStdString();
        for (const QString& text : c.absent) {
            EXPECT_FALSE(showsText(view.get(), text)) << text.toStdString();
        }
        // The copy note stays hidden until something is copied.
        EXPECT_EQ(copyNote(view.get()), QString()) << "no copy yet";
    }
    // A login without a user name cannot copy one; the notes of a login or key have no copy button.
    const auto empty = viewOf(plainLogin);
    EXPECT_FALSE(buttonNamed(empty.get(), QStringLiteral("Benutzer kopieren"))->isEnabled());
    EXPECT_TRUE(buttonNamed(empty.get(), QStringLiteral("Passwort kopieren"))->isEnabled());
    // buttonNamed yields null when there is no such button, which EXPECT_FALSE checks.
    EXPECT_FALSE(buttonNamed(viewOf(notedKey).get(), QStringLiteral("Notizen kopieren")));
    // An empty IBAN: its button is off; the bank's empty PIN turns off reveal and copy.
    const auto account = viewOf(bank(QString(), QString()));
    EXPECT_FALSE(buttonNamed(account.get(), QStringLiteral("IBAN kopieren"))->isEnabled());
    EXPECT_FALSE(buttonNamed(account.get(), QStringLiteral("Passwort kopieren"))->isEnabled());
    // bank() sets no BIC, yet the BIC copy button is still present; only its existence is checked
    // here.
    EXPECT_TRUE(buttonNamed(account.get(), QStringLiteral("BIC kopieren")) != nullptr);
}

// Each button puts its own field's value on the store's clipboard, marked secret. The note names
// the value followed by noteEnd.
TEST_F(EntryQuickViewTest, CopyButtonsHandTheValueToTheStoreAndNameItInTheNote) {
    const struct {
        const char* name;
        VaultEntry shown;
        QString button;
        QString value;
        QString note;
    } cases[] = {
        {"login password", login(QStringLiteral("geheim")), QStringLiteral("Passwort kopieren"),
         QStringLiteral("geheim"), QStringLiteral("Passwort kopiert")},
        {"login user", login(QStringLiteral("geheim")), QStringLiteral("Benutzer kopieren"), QStringLiteral("anna"),
         QStringLiteral("Benutzer kopiert")},
        {"first key", key(QStringLiteral("k1"), QStringLiteral("k2")), QStringLiteral("Schlüssel kopieren"),
         QStringLiteral("k1"), QStringLiteral("Schlüssel kopiert")},
        {"second key", key(QStringLiteral("k1"), QStringLiteral("k2")), QStringLiteral("2. Schlüssel kopieren"),
         QStringLiteral("k2"), QStringLiteral("2. Schlüssel kopiert")},
        {"IBAN", bank(QStringLiteral("1234")), QStringLiteral("IBAN kopieren"),
         QStringLiteral("DE02120300000000202051"), QStringLiteral("IBAN kopiert")},
        {"bank login name", bank(QStringLiteral("1234")), QStringLiteral("Benutzer kopieren"),
         QStringLiteral("anna-online"), QStringLiteral("Benutzer kopiert")},
        {"bank login address", bank(QStringLiteral("1234")), QStringLiteral("Login-URL kopieren"),
         QStringLiteral("https://bank.example"), QStringLiteral("Login-URL kopiert")},
        {"bank PIN", bank(QStringLiteral("1234")), QStringLiteral("Passwort kopieren"), QStringLiteral("1234"),
         QStringLiteral("Passwort kopiert")},
        {"bank notes", bank(QStringLiteral("1234")), QStringLiteral("Notizen kopieren"),
         QStringLiteral("Karte im Safe"), QStringLiteral("Notizen kopiert")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto view = viewOf(c.shown);
        QPushButton* button = buttonNamed(view.get(), c.button);
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(clipboard->content(), c.value);
        EXPECT_TRUE(clipboard->contentMarkedSecret());
        EXPECT_EQ(copyNote(view.get()), c.note + noteEnd);
    }
}

// The copy at 0 is still there at 29 and cleared at 30, while the note stays. The second copy at
// 30 replaces the note. The foreign copy at 40 must still be there at 70, past the 60 at which the
// store's own copy would be cleared.
TEST_F(EntryQuickViewTest, TheStoreClearsTheCopyAfterThirtySecondsButLeavesALaterForeignCopy) {
    const auto view = viewOf(login(QStringLiteral("geheim")));
    QTest::mouseClick(buttonNamed(view.get(), QStringLiteral("Passwort kopieren")), Qt::LeftButton);
    scheduler->advance(29);
    EXPECT_EQ(clipboard->content(), QStringLiteral("geheim"));
    scheduler->advance(1);
    EXPECT_FALSE(clipboard->content());
    EXPECT_EQ(copyNote(view.get()), QStringLiteral("Passwort kopiert") + noteEnd) << "the note stays";

    QTest::mouseClick(buttonNamed(view.get(), QStringLiteral("Benutzer kopieren")), Qt::LeftButton);
    EXPECT_EQ(copyNote(view.get()), QStringLiteral("Benutzer kopiert") + noteEnd) << "only the last copy";
    scheduler->advance(10);
    clipboard->simulateForeignCopy(QStringLiteral("fremd"));
    scheduler->advance(30);
    EXPECT_EQ(clipboard->content(), QStringLiteral("fremd"));
}

TEST_F(EntryQuickViewTest, CopyingARevealedSecretByKeyOrMenuTakesTheStoresRoadOnly) {
    // The desktop clipboard is preset so the later check can prove nothing reached it.
    QGuiApplication::clipboard()->setText(QStringLiteral("vorher"));
    const auto view = viewOf(key(QStringLiteral("erster-schluessel"), QStringLiteral("zweiter")));
    QTest::mouseClick(buttonNamed(view.get(), QStringLiteral("Anzeigen")), Qt::LeftButton);
    const QList<SecretValueField*> fields = shown<SecretValueField>(view.get());
    ASSERT_EQ(fields.size(), 2);
    SecretValueField* first = fields[0];
    EXPECT_EQ(first->echoMode(), QLineEdit::Normal);
    // A revealed field shows plain text yet keeps the sensitive-data hint.
    EXPECT_TRUE(first->inputMethodHints() & Qt::ImhSensitiveData);

    // The copy key without a selection copies nothing.
    QTest::keyClick(first, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(clipboard->writes().isEmpty());

    first->selectAll();
    QTest::keyClick(first, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->content(), QStringLiteral("erster-schluessel"));
    EXPECT_TRUE(clipboard->contentMarkedSecret());
    // Ctrl+Insert is the other copy shortcut and adds a second write through the store.
    QTest::keyClick(first, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(clipboard->writes().size(), 2);

    // The context menu's copy.
    SecretValueField* second = fields[1];
    // Selects the first four characters, so the menu copy must yield only that part.
    second->setSelection(0, 4);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(2, 2), second->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(second, &menuEvent);
    // The menu is looked up as a child of the field after the event has been handled.
    auto* menu = second->findChild<QMenu*>();
    ASSERT_TRUE(menu);
    QAction* copy = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Kopieren"))
            copy = action;
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->isEnabled());
    copy->trigger();
    EXPECT_EQ(clipboard->content(), QStringLiteral("zwei"));
    menu->close();

    // Selecting with the mouse leaves no copy anywhere else either.
    QTest::mouseDClick(second, Qt::LeftButton, {}, QPoint(5, second->height() / 2));
    QTest::mouseRelease(second, Qt::LeftButton, {}, QPoint(5, second->height() / 2));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("vorher"));
    // Thirty seconds after the last store copy, the store clears it.
    scheduler->advance(30);
    EXPECT_FALSE(clipboard->content());
}

// The desktop's selection buffer exists on X11 only, so the test runs itself there.
TEST_F(EntryQuickViewTest, SelectingARevealedSecretWithTheMouseLeavesTheSelectionBufferAlone) {
    QClipboard* desktop = QGuiApplication::clipboard();
    if (!desktop->supportsSelection()) {
        // Stops endless reruns: a run that is already on X11 and still has no selection buffer
        // fails here.
        ASSERT_FALSE(isX11TestRun()) << "the X11 platform has no selection buffer";
        // Reruns this test on X11 and reports any failure text that run returns.
        const QString failure = runCurrentTestOnX11();
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        return;
    }
    // Presets the selection buffer so that any change to it is visible.
    desktop->setText(QStringLiteral("vorher"), QClipboard::Selection);
    const auto view = viewOf(key(QStringLiteral("erster-schluessel"), QStringLiteral("zweiter-schluessel")));
    QTest::mouseClick(buttonNamed(view.get(), QStringLiteral("Anzeigen")), Qt::LeftButton);
    const QList<SecretValueField*> fields = shown<SecretValueField>(view.get());
    ASSERT_EQ(fields.size(), 2);
    for (SecretValueField* field : fields) {
        const QPoint inside(5, field->height() / 2);
        QTest::mouseDClick(field, Qt::LeftButton, {}, inside);
        QTest::mouseRelease(field, Qt::LeftButton, {}, inside);
        // The double click must select text, or the buffer check below would prove nothing.
        ASSERT_TRUE(field->hasSelectedText());
        EXPECT_EQ(desktop->text(QClipboard::Selection), QStringLiteral("vorher"));
    }
    // Mouse selection writes nothing through the store either.
    EXPECT_TRUE(clipboard->writes().isEmpty());
}

TEST_F(EntryQuickViewTest, BackAndEditRunTheirActionsOnly) {
    // Edit calls only the edit callback and back only asks to dismiss; neither copies anything.
    const auto view = viewOf(login(QStringLiteral("pw")));
    QSignalSpy dismissed(view.get(), &EntryQuickView::dismissRequested);
    QTest::mouseClick(buttonNamed(view.get(), QStringLiteral("Bearbeiten")), Qt::LeftButton);
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(dismissed.count(), 0);
    QTest::mouseClick(buttonNamed(view.get(), QStringLiteral("Zurück")), Qt::LeftButton);
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_EQ(edits, 1);
    EXPECT_TRUE(clipboard->writes().isEmpty());
}

TEST_F(EntryQuickViewTest, Screenshots) {
    const struct {
        const char* name;
        VaultEntry shown;
        QString copyButton;
    } cases[] = {
        {"quick-view-login", login(QStringLiteral("Sommer-2024!")), QStringLiteral("Passwort kopieren")},
        {"quick-view-secret",
         key(QStringLiteral("ed25519-AAAAC3Nza"), QStringLiteral("backup-7F3A"), QStringLiteral("Release-Signatur")),
         QStringLiteral("2. Schlüssel kopieren")},
        {"quick-view-bank", bank(QStringLiteral("4711")), QStringLiteral("IBAN kopieren")},
    };
    // Each entry is shot masked, then revealed after one copy so that the copy note is in the
    // picture.
    for (const auto& c : cases) {
        const auto view = viewOf(c.shown);
        // File names are the case name plus -masked or -revealed.
        saveScreenshot(view.get(), QString::fromLatin1(c.name) + QStringLiteral("-masked"));
        QTest::mouseClick(buttonNamed(view.get(), QStringLiteral("Anzeigen")), Qt::LeftButton);
        QTest::mouseClick(buttonNamed(view.get(), c.copyButton), Qt::LeftButton);
        saveScreenshot(view.get(), QString::fromLatin1(c.name) + QStringLiteral("-revealed"));
    }
}

} // namespace
} // namespace hortel::testing
