/*
 * Drives EntryEditor through Qt's test tools. Each test builds an editor with editorOf, which
 * wires the save, delete and back callbacks to fixture fields. It then clicks kind segments and
 * types into fields found by placeholder. Finally it checks what the callbacks received and how
 * often dismissRequested fired. saveAnswer and deleteAnswer set what the callbacks return, so a
 * test can make the editor meet a refused save or delete. Tests that reuse one editor across kinds
 * rely on typed values and the folder choice surviving a kind change.
 */
#include "app/sheets/SheetTestSupport.h"

#include "sheets/EntryEditor.h"
#include "shell/DiduvOvavNotice.h"
#include "shell/VaultStatusFooter.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

namespace hortel::testing {
namespace {

// Every editor gets these two folders in this order, so the folder picker lists them at indexes 1
// and 2, after its first no-folder option.
const Folder privat{.name = QStringLiteral("Privat")};
const Folder arbeit{.name = QStringLiteral("Arbeit")};

class EntryEditorTest : public ::testing::Test {
protected:
    using EntryAction = EntryEditor::EntryAction;

    // Builds and shows an editor for start. Save always records into saved and returns saveAnswer.
    // The delete and back callbacks stay empty std::function objects unless withDelete or withBack
    // is set, so tests can check how the editor behaves without them.
    std::unique_ptr<EntryEditor>
    editorOf(const VaultEntry& start, bool withDelete = false, bool withBack = false,
             const VaultProductConfiguration& product = VaultProductConfiguration::morvane()) {
        EntryAction onDelete;
        if (withDelete)
            onDelete = [this](const VaultEntry& e) {
                // Records every call, also those answered with false, so a refused delete still
                // counts.
                deleted << e;
                return deleteAnswer;
            };
        std::function<void()> onBack;
        if (withBack)
            onBack = [this] { ++backs; };
        auto editor = std::make_unique<EntryEditor>(
            product, start, QList<Folder>{privat, arbeit},
            [this](const VaultEntry& e) {
                saved << e;
                return saveAnswer;
            },
            onDelete, onBack);
        editor->show();
        // Shortcuts such as Escape reach only the active window.
        editor->activateWindow();
        // EXPECT_TRUE is non-fatal, so the editor is still returned when the window never becomes
        // active, and later checks report their own failures.
        EXPECT_TRUE(QTest::qWaitForWindowActive(editor.get()));
        return editor;
    }

    // A kind is picked by clicking the segment button whose text is the kind's label. ASSERT_TRUE
    // returns only from this helper, so the caller goes on after a missing button.
    static void chooseKind(EntryEditor& editor, EntryKind kind) {
        QPushButton* segment = buttonNamed(&editor, label(kind));
        ASSERT_TRUE(segment);
        QTest::mouseClick(segment, Qt::LeftButton);
    }

    static void type(EntryEditor& editor, const QString& placeholder, const QString& text) {
        typeInto(&editor, placeholder, text);
    }

    // Uses the first combo box findChild finds, so the editor is taken to have only one.
    static QComboBox* folderPicker(const EntryEditor& editor) { return editor.findChild<QComboBox*>(); }

    // Placeholders of the visible line edits, in the order shown yields them; tests compare this
    // list with a kind's expected fields.
    static QStringList placeholders(const EntryEditor& editor) {
        QStringList found;
        for (const QLineEdit* field : shown<QLineEdit>(&editor))
            found << field->placeholderText();
        return found;
    }

    // Entries passed to the save and delete callbacks, in call order.
    QList<VaultEntry> saved;
    QList<VaultEntry> deleted;
    // What the save and delete callbacks answer; tests set these to false to simulate a refusal.
    bool saveAnswer = true;
    bool deleteAnswer = true;
    // Counts calls of the back callback.
    int backs = 0;
};

TEST_F(EntryEditorTest, EachKindShowsItsFieldsAndSecretFieldsAreMasked) {
    const struct {
        EntryKind kind;
        QStringList fields;
        QStringList secret;
        QString firstFolderOption;
    } cases[] = {
        {EntryKind::login,
         {QStringLiteral("Name"), QStringLiteral("Benutzername"), QStringLiteral("Passwort"),
          QStringLiteral("Webseite")},
         {QStringLiteral("Passwort")},
         QStringLiteral("Ohne Ordner")},
        {EntryKind::secret,
         {QStringLiteral("Name"), QStringLiteral("Bezeichnung (optional)"), QStringLiteral("Secret / Schlüssel 1"),
          QStringLiteral("2. Schlüssel (optional)")},
         {QStringLiteral("Secret / Schlüssel 1"), QStringLiteral("2. Schlüssel (optional)")},
         QStringLiteral("Ohne Ordner")},
        {EntryKind::bankAccount,
         {QStringLiteral("Name"), QStringLiteral("Kontoinhaber"), QStringLiteral("Bankname (optional)"),
          QStringLiteral("IBAN"), QStringLiteral("BIC (optional)"),
          QStringLiteral("Anmeldename / Benutzerkennung (optional)"), QStringLiteral("Passwort / PIN (optional)"),
          QStringLiteral("Login-Webseite (optional)")},
         {QStringLiteral("Passwort / PIN (optional)")},
         QStringLiteral("Automatisch: Bankkonten")},
    };
    // One editor is reused for all three kinds. Each case therefore also checks that switching
    // kind rebuilds the visible fields, their masking and the first folder option; a bank account
    // offers its automatic folder in place of no folder.
    const auto editor = editorOf(VaultEntry{});
    for (const auto& c : cases) {
        SCOPED_TRACE(label(c.kind).toStdString());
        chooseKind(*editor, c.kind);
        EXPECT_EQ(editor->entry().kind, c.kind);
        EXPECT_EQ(placeholders(*editor), c.fields);
        for (const QLineEdit* field : shown<QLineEdit>(editor.get())) {
            // A field must be in password echo mode and carry the sensitive-data input hint
            // exactly when its placeholder is listed as secret for the kind.
            const bool secret = c.secret.contains(field->placeholderText());
            EXPECT_EQ(field->echoMode() == QLineEdit::Password, secret) << field->placeholderText().toStdString();
            EXPECT_EQ(bool(field->inputMethodHints() & Qt::ImhSensitiveData), secret);
        }
        EXPECT_EQ(folderPicker(*editor)->itemText(0), c.firstFolderOption);
        EXPECT_EQ(folderPicker(*editor)->itemText(1), QStringLiteral("Privat"));
        EXPECT_EQ(folderPicker(*editor)->itemText(2), QStringLiteral("Arbeit"));
        // The online-banking heading appears only for bank accounts.
        EXPECT_EQ(showsText(editor.get(), QStringLiteral("Onlinebanking (optional)")),
                  c.kind == EntryKind::bankAccount);
    }
}

// After typing an old and then a new secret, undoneText must still give the new text, so the
// earlier secret is not kept in the edit history of any password field of any kind.
TEST_F(EntryEditorTest, SecretFieldsKeepNoEditHistory) {
    const auto editor = editorOf(VaultEntry{});
    for (const EntryKind kind : {EntryKind::login, EntryKind::secret, EntryKind::bankAccount}) {
        chooseKind(*editor, kind);
        for (QLineEdit* field : shown<QLineEdit>(editor.get())) {
            if (field->echoMode() != QLineEdit::Password)
                continue;
            SCOPED_TRACE(field->placeholderText().toStdString());
            type(*editor, field->placeholderText(), QStringLiteral("altes-geheimnis"));
            type(*editor, field->placeholderText(), QStringLiteral("neu"));
            EXPECT_EQ(undoneText(field), QStringLiteral("neu"));
            field->setEchoMode(QLineEdit::Password);
        }
    }
}

// The enabled state of Speichern is the rule under test: a non-blank name plus whatever the kind
// requires. A name of spaces fails while a password of one space passes, so whitespace-only counts
// as blank for the name but not for the password. A key needs its first key; the second alone is
// not enough. A bank account needs holder and IBAN.
TEST_F(EntryEditorTest, SaveFollowsWhatTheKindNeeds) {
    struct Typing {
        QString placeholder;
        QString text;
    };
    const struct {
        const char* name;
        EntryKind kind;
        QList<Typing> typing;
        bool canSave;
    } cases[] = {
        {"login, nothing", EntryKind::login, {}, false},
        {"login, blank title",
         EntryKind::login,
         {{QStringLiteral("Name"), QStringLiteral("   ")}, {QStringLiteral("Passwort"), QStringLiteral("pw")}},
         false},
        {"login, no password", EntryKind::login, {{QStringLiteral("Name"), QStringLiteral("Mail")}}, false},
        {"login, a password of one space",
         EntryKind::login,
         {{QStringLiteral("Name"), QStringLiteral("M")}, {QStringLiteral("Passwort"), QStringLiteral(" ")}},
         true},
        {"key, only the second key",
         EntryKind::secret,
         {{QStringLiteral("Name"), QStringLiteral("Signatur")},
          {QStringLiteral("2. Schlüssel (optional)"), QStringLiteral("k2")}},
         false},
        {"key, first key",
         EntryKind::secret,
         {{QStringLiteral("Name"), QStringLiteral("Signatur")},
          {QStringLiteral("Secret / Schlüssel 1"), QStringLiteral("k1")}},
         true},
        {"bank account without holder",
         EntryKind::bankAccount,
         {{QStringLiteral("Name"), QStringLiteral("Giro")}, {QStringLiteral("IBAN"), QStringLiteral("DE02")}},
         false},
        {"bank account without IBAN",
         EntryKind::bankAccount,
         {{QStringLiteral("Name"), QStringLiteral("Giro")}, {QStringLiteral("Kontoinhaber"), QStringLiteral("Anna")}},
         false},
        {"bank account with holder and IBAN only",
         EntryKind::bankAccount,
         {{QStringLiteral("Name"), QStringLiteral("Giro")},
          {QStringLiteral("Kontoinhaber"), QStringLiteral("Anna")},
          {QStringLiteral("IBAN"), QStringLiteral("DE02")}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        saved.clear();
        // Each case gets a fresh editor and an emptied saved list, so counts start at zero.
        const auto editor = editorOf(VaultEntry{});
        chooseKind(*editor, c.kind);
        for (const Typing& t : c.typing)
            type(*editor, t.placeholder, t.text);
        QPushButton* save = buttonNamed(editor.get(), QStringLiteral("Speichern"));
        ASSERT_TRUE(save);
        EXPECT_EQ(save->isEnabled(), c.canSave);
        QSignalSpy dismissed(editor.get(), &EntryEditor::dismissRequested);
        // Qt ignores clicks on a disabled QPushButton, so for unsavable cases both the callback
        // and dismissRequested stay at zero.
        QTest::mouseClick(save, Qt::LeftButton);
        EXPECT_EQ(saved.size(), c.canSave ? 1 : 0);
        // A successful save also asks to dismiss the sheet.
        EXPECT_EQ(dismissed.count(), c.canSave ? 1 : 0);
        if (c.canSave) {
            EXPECT_EQ(saved[0].kind, c.kind);
        }
    }
}

// Login values must carry into the matching bank fields (user name, PIN, website) and back again.
// The folder choice must survive both switches.
TEST_F(EntryEditorTest, SwitchingKindKeepsWhatWasTypedAndTheChosenFolder) {
    const VaultEntry start{.folderID = std::nullopt};
    const auto editor = editorOf(start);
    type(*editor, QStringLiteral("Name"), QStringLiteral("Hausbank"));
    type(*editor, QStringLiteral("Benutzername"), QStringLiteral("anna"));
    type(*editor, QStringLiteral("Passwort"), QStringLiteral("pin-1234"));
    type(*editor, QStringLiteral("Webseite"), QStringLiteral("https://bank.example"));
    QComboBox* folders = folderPicker(*editor);
    // Index 2 is Arbeit, because index 0 is the no-folder option. setCurrentIndex does not emit
    // activated, so the test emits it to act as a user choice.
    folders->setCurrentIndex(2);
    emit folders->activated(2);

    chooseKind(*editor, EntryKind::bankAccount);
    EXPECT_EQ(fieldNamed(editor.get(), QStringLiteral("Anmeldename / Benutzerkennung (optional)"))->text(),
              QStringLiteral("anna"));
    EXPECT_EQ(fieldNamed(editor.get(), QStringLiteral("Passwort / PIN (optional)"))->text(),
              QStringLiteral("pin-1234"));
    EXPECT_EQ(fieldNamed(editor.get(), QStringLiteral("Login-Webseite (optional)"))->text(),
              QStringLiteral("https://bank.example"));
    EXPECT_EQ(folders->currentText(), QStringLiteral("Arbeit"));
    type(*editor, QStringLiteral("Kontoinhaber"), QStringLiteral("Anna Muster"));
    type(*editor, QStringLiteral("BIC (optional)"), QStringLiteral("BYLADEM1001"));

    chooseKind(*editor, EntryKind::login);
    EXPECT_EQ(fieldNamed(editor.get(), QStringLiteral("Benutzername"))->text(), QStringLiteral("anna"));
    EXPECT_EQ(fieldNamed(editor.get(), QStringLiteral("Passwort"))->text(), QStringLiteral("pin-1234"));
    // Back on login, the first option reads Ohne Ordner again while Arbeit stays chosen.
    EXPECT_EQ(folders->itemText(0), QStringLiteral("Ohne Ordner"));
    QTest::mouseClick(buttonNamed(editor.get(), QStringLiteral("Speichern")), Qt::LeftButton);
    ASSERT_EQ(saved.size(), 1);
    // Expected starts from start, so untyped fields keep their start values. The bank-only holder
    // and BIC typed earlier are kept in the saved login entry.
    VaultEntry expected = start;
    expected.title = QStringLiteral("Hausbank");
    expected.username = QStringLiteral("anna");
    expected.password = QStringLiteral("pin-1234");
    expected.url = QStringLiteral("https://bank.example");
    expected.accountHolder = QStringLiteral("Anna Muster");
    expected.bic = QStringLiteral("BYLADEM1001");
    expected.folderID = arbeit.id;
    EXPECT_EQ(saved[0], expected) << "id, date and the hidden bank fields pass through";
}

// Covers create versus edit mode, refused and accepted save and delete, and what back and Escape
// do with and without a back action.
TEST_F(EntryEditorTest, ModesButtonsAndRefusals) {
    VaultEntry stored{.folderID = privat.id,
                      .title = QStringLiteral("Mail"),
                      .password = QStringLiteral("pw"),
                      .notes = QStringLiteral("alt")};
    {
        SCOPED_TRACE("create mode, also with a back action");
        // No delete callback means no Löschen button, and a new entry starts on the no-folder
        // option.
        const auto editor = editorOf(VaultEntry{}, false, true);
        EXPECT_TRUE(showsText(editor.get(), QStringLiteral("Eintrag anlegen")));
        EXPECT_FALSE(buttonNamed(editor.get(), QStringLiteral("Löschen")));
        EXPECT_EQ(folderPicker(*editor)->currentIndex(), 0);
    }
    {
        SCOPED_TRACE("edit mode starts from the given value");
        const auto editor = editorOf(stored, true, false);
        EXPECT_TRUE(showsText(editor.get(), QStringLiteral("Eintrag bearbeiten")));
        EXPECT_EQ(fieldNamed(editor.get(), QStringLiteral("Name"))->text(), QStringLiteral("Mail"));
        EXPECT_EQ(folderPicker(*editor)->currentText(), QStringLiteral("Privat"));
        EXPECT_EQ(editor->findChild<QPlainTextEdit*>()->toPlainText(), QStringLiteral("alt"));

        // A refused save keeps everything; pressing again passes the same entry.
        saveAnswer = false;
        type(*editor, QStringLiteral("Name"), QStringLiteral("Mail neu"));
        QSignalSpy dismissed(editor.get(), &EntryEditor::dismissRequested);
        QPushButton* save = buttonNamed(editor.get(), QStringLiteral("Speichern"));
        QTest::mouseClick(save, Qt::LeftButton);
        QTest::mouseClick(save, Qt::LeftButton);
        // Both refused clicks reach the callback, since it records before answering.
        ASSERT_EQ(saved.size(), 2);
        EXPECT_EQ(saved[0], saved[1]);
        EXPECT_EQ(saved[0].title, QStringLiteral("Mail neu"));
        EXPECT_EQ(dismissed.count(), 0);
        EXPECT_TRUE(save->isEnabled());
        EXPECT_EQ(fieldNamed(editor.get(), QStringLiteral("Name"))->text(), QStringLiteral("Mail neu"));

        // Delete without confirmation; refused, then done.
        deleteAnswer = false;
        QTest::mouseClick(buttonNamed(editor.get(), QStringLiteral("Löschen")), Qt::LeftButton);
        EXPECT_EQ(dismissed.count(), 0);
        deleteAnswer = true;
        QTest::mouseClick(buttonNamed(editor.get(), QStringLiteral("Löschen")), Qt::LeftButton);
        EXPECT_EQ(dismissed.count(), 1);
        // The refused delete also reached the callback, so two entries are recorded. The second
        // carries the unsaved title, so delete passes the current edits.
        ASSERT_EQ(deleted.size(), 2);
        EXPECT_EQ(deleted[1].title, QStringLiteral("Mail neu"));

        // Without a back action the back button closes the sheet, by click or Escape.
        QTest::mouseClick(buttonNamed(editor.get(), QStringLiteral("Zurück")), Qt::LeftButton);
        EXPECT_EQ(dismissed.count(), 2);
        // Escape sent to the Name field acts as a back press and adds a third dismiss.
        QTest::keyClick(fieldNamed(editor.get(), QStringLiteral("Name")), Qt::Key_Escape);
        EXPECT_EQ(dismissed.count(), 3);
    }
    {
        SCOPED_TRACE("a back action replaces closing");
        const auto editor = editorOf(stored, true, true);
        QSignalSpy dismissed(editor.get(), &EntryEditor::dismissRequested);
        QTest::mouseClick(buttonNamed(editor.get(), QStringLiteral("Zurück")), Qt::LeftButton);
        QTest::keyClick(fieldNamed(editor.get(), QStringLiteral("Name")), Qt::Key_Escape);
        // One call for the click and one for Escape, with no dismiss from either.
        EXPECT_EQ(backs, 2);
        EXPECT_EQ(dismissed.count(), 0);
    }
}

TEST_F(EntryEditorTest, TheDemoNoticeShowsOnlyInTheDemo) {
    // The default product shows no DiduvOvavNotice, while the isolatedDemo product adds one that
    // is visible within the editor.
    EXPECT_FALSE(editorOf(VaultEntry{})->findChild<DiduvOvavNotice*>());
    const auto demo = editorOf(VaultEntry{}, false, false, VaultProductConfiguration::isolatedDemo());
    const auto* notice = demo->findChild<DiduvOvavNotice*>();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisibleTo(demo.get()));
}

TEST_F(EntryEditorTest, TheLockNoteStatesTheFootersLockPolicy) {
    // The editor must show exactly the text VaultStatusFooter::lockPolicy returns, so both stay in
    // step.
    EXPECT_TRUE(showsText(editorOf(VaultEntry{}).get(), VaultStatusFooter::lockPolicy()));
}

TEST_F(EntryEditorTest, Screenshots) {
    // One screenshot per kind in the demo product. The kind's label is the title, and a secret is
    // typed into the kind's main secret field so the mask shows.
    for (const EntryKind kind : allEntryKinds) {
        const auto editor = editorOf(VaultEntry{.folderID = privat.id, .title = label(kind)}, true, false,
                                     VaultProductConfiguration::isolatedDemo());
        chooseKind(*editor, kind);
        type(*editor,
             kind == EntryKind::login    ? QStringLiteral("Passwort")
             : kind == EntryKind::secret ? QStringLiteral("Secret / Schlüssel 1")
                                         : QStringLiteral("Passwort / PIN (optional)"),
             QStringLiteral("geheim"));
        // Files are named entry-editor- followed by the kind's raw value.
        saveScreenshot(editor.get(), QStringLiteral("entry-editor-") + rawValue(kind));
    }
}

} // namespace
} // namespace hortel::testing
