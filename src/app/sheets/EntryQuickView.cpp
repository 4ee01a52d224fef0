/*
 * Builds a read-only sheet for one entry from its own copy in entry_. The content is a title, then
 * either bank-account rows or login/secret rows, then notes and a hidden copy note, all in a
 * scroll area above a back button and an edit button. Each secret is registered in secrets_ with a
 * function that renders it masked or revealed, so toggleReveal can redraw all of them, and relabel
 * every reveal button, from the single revealed_ flag. Copy buttons capture their value and hand
 * it to the store's copyToClipboard, after which the note shows and the scroll area is refitted.
 */
#include "sheets/EntryQuickView.h"

#include "sheets/SecretMask.h"
#include "sheets/SecretValueField.h"
#include "sheets/SheetControls.h"
#include "store/VaultStore.h"
#include "style/DialogBackButton.h"
#include "style/TextStyle.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace hortel {

namespace {

constexpr int quickViewPadding = 28;
constexpr int quickViewSpacing = 16;
const QString notStored = QStringLiteral("Nicht hinterlegt");

// Wraps a titled group box around a horizontal row, adds the box to the column and returns the
// row, so the caller fills the box's content.
QHBoxLayout* addBox(QVBoxLayout* layout, const QString& title) {
    auto* box = new QGroupBox(title);
    auto* row = new QHBoxLayout(box);
    row->setAlignment(Qt::AlignVCenter);
    layout->addWidget(box);
    return row;
}

// Values can be selected by mouse and keyboard, so the user can mark parts of them even though
// they cannot be edited.
QLabel* selectableValue(const QString& text, const QFont& font, QWidget* parent) {
    QLabel* label = plainLabel(text, font, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// Hidden values go through secretMask, which shows at least twelve bullets and more only when the
// value has more graphemes, so only lengths above twelve can be read from the mask.
QString revealedOrMasked(const QString& value, bool revealed) {
    return revealed ? value : secretMask(value);
}

} // namespace

EntryQuickView::EntryQuickView(VaultStore& store, VaultEntry entry, std::function<void()> onEdit, QWidget* parent)
    : QWidget(parent), store_(store), entry_(std::move(entry)) {
    setFont(systemFont(16));
    setFixedWidth(sheetWidth);
    setMaximumHeight(maximumHeight);

    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(quickViewSpacing);
    contentLayout->addWidget(plainLabel(entry_.title, systemFont(25, QFont::Bold), content));
    if (entry_.kind == EntryKind::bankAccount)
        addBankAccount(contentLayout);
    else
        addLoginOrSecret(contentLayout);
    addNotes(contentLayout);
    // The note is created after the rows, but copy buttons reach it only through copy() on a
    // click, and by then it exists.
    copyNote_ = plainLabel(QString(), textFont(TextStyle::caption), content);
    copyNote_->setObjectName(QStringLiteral("entry.copyNote"));
    useSecondaryColor(copyNote_);
    copyNote_->hide();
    contentLayout->addWidget(copyNote_);
    contentLayout->addStretch();

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(content);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new DialogBackButton([this] { emit dismissRequested(); }, this));
    buttons->addStretch();
    QPushButton* edit = prominentButton(QStringLiteral("Bearbeiten"), this);
    connect(edit, &QPushButton::clicked, this, [onEdit = std::move(onEdit)] { onEdit(); });
    buttons->addWidget(edit);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(quickViewPadding, quickViewPadding, quickViewPadding, quickViewPadding);
    layout->setSpacing(quickViewSpacing);
    layout->addWidget(scroll_, 1);
    layout->addLayout(buttons);
    // The scroll area may take only what the fixed height leaves after both paddings, the one
    // spacing before the button row, and that row itself. With a 32-pixel button row this is 480 -
    // 56 - 16 - 32 = 376.
    scrollLimit_ = maximumHeight - 2 * quickViewPadding - quickViewSpacing - buttons->sizeHint().height();
    fitScrollArea(scroll_, scrollLimit_);
}

void EntryQuickView::addLoginOrSecret(QVBoxLayout* layout) {
    const bool login = entry_.kind == EntryKind::login;
    // The URL line appears only for logins that have a URL. An empty username still gets its box
    // with placeholder text, but its copy button is disabled.
    if (login && !entry_.url.isEmpty()) {
        QLabel* url = plainLabel(entry_.url, font(), this);
        useSecondaryColor(url);
        layout->addWidget(url);
    }
    if (login) {
        QHBoxLayout* row = addBox(layout, QStringLiteral("Benutzername"));
        row->addWidget(
            selectableValue(entry_.username.isEmpty() ? QStringLiteral("Kein Benutzername") : entry_.username,
                            textFont(TextStyle::title3), this));
        row->addStretch();
        addCopyButton(row, QStringLiteral("Benutzer kopieren"), entry_.username, QStringLiteral("Benutzer"))
            ->setEnabled(!entry_.username.isEmpty());
    } else if (!entry_.username.isEmpty()) {
        QHBoxLayout* row = addBox(layout, QStringLiteral("Bezeichnung"));
        row->addWidget(selectableValue(entry_.username, textFont(TextStyle::title3), this));
    }

    QHBoxLayout* row = addBox(layout, login ? QStringLiteral("Passwort") : QStringLiteral("Schlüssel / Signatur"));
    // The secret goes through addSecret rather than a plain label, so its text follows revealed_.
    // Its copy button is disabled when the value is empty.
    const QString password = entry_.password;
    addSecret(row, [password](bool revealed) { return revealedOrMasked(password, revealed); });
    addRevealButton(row);
    addCopyButton(row, login ? QStringLiteral("Passwort kopieren") : QStringLiteral("Schlüssel kopieren"), password,
                  login ? QStringLiteral("Passwort") : QStringLiteral("Schlüssel"))
        ->setEnabled(!password.isEmpty());

    // The second secret joins secrets_, so the reveal button above unmasks it too, although it has
    // no reveal button of its own. Its copy button needs no disabling, because the value is known
    // to be non-empty here.
    if (!login && !entry_.secondSecret.isEmpty()) {
        QHBoxLayout* second = addBox(layout, QStringLiteral("2. Schlüssel"));
        const QString secondSecret = entry_.secondSecret;
        addSecret(second, [secondSecret](bool revealed) { return revealedOrMasked(secondSecret, revealed); });
        addCopyButton(second, QStringLiteral("2. Schlüssel kopieren"), secondSecret, QStringLiteral("2. Schlüssel"));
    }
}

void EntryQuickView::addBankAccount(QVBoxLayout* layout) {
    // Each bank field is titled by its rawValue. That title is also its copy label, because the
    // copy label passed here is empty.
    for (const BankAccountField field : allBankAccountFields)
        addBankField(layout, rawValue(field), entry_.bankValue(field), QString());
    layout->addWidget(plainLabel(QStringLiteral("Onlinebanking (optional)"), textFont(TextStyle::headline), this));
    addBankField(layout, QStringLiteral("Anmeldename / Benutzerkennung"), entry_.username, QStringLiteral("Benutzer"));

    QHBoxLayout* row = addBox(layout, QStringLiteral("Passwort / PIN"));
    const QString pin = entry_.password;
    // Unlike other secrets, the PIN is masked by pinText. It shows a fixed twelve bullets whatever
    // the PIN's length, and "Nicht hinterlegt" in both states when the PIN is empty.
    addSecret(row, [pin](bool revealed) { return pinText(pin, revealed); });
    addRevealButton(row)->setEnabled(!pin.isEmpty());
    addCopyButton(row, QStringLiteral("Passwort kopieren"), pin, QStringLiteral("Passwort"))
        ->setEnabled(!pin.isEmpty());

    addBankField(layout, QStringLiteral("Login-Webseite"), entry_.url, QStringLiteral("Login-URL"));
}

void EntryQuickView::addNotes(QVBoxLayout* layout) {
    // Entries without notes get no notes box. Only bank accounts get a copy button for their
    // notes.
    if (entry_.notes.isEmpty())
        return;
    QHBoxLayout* row = addBox(layout, QStringLiteral("Notizen"));
    QLabel* notes = selectableValue(entry_.notes, font(), this);
    notes->setWordWrap(true);
    notes->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(notes, 1);
    if (entry_.kind == EntryKind::bankAccount)
        addCopyButton(row, QStringLiteral("Notizen kopieren"), entry_.notes, QStringLiteral("Notizen"));
}

void EntryQuickView::addBankField(QVBoxLayout* layout, const QString& title, const QString& value,
                                  const QString& copyLabel) {
    QHBoxLayout* row = addBox(layout, title);
    // An empty value shows the placeholder but copies nothing: its button is disabled, and copy()
    // would return early anyway.
    QLabel* shown = selectableValue(value.isEmpty() ? notStored : value, textFont(TextStyle::title3), this);
    shown->setWordWrap(true);
    shown->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(shown, 1);
    // An empty copyLabel falls back to the title. For the website row the label is "Login-URL",
    // which gives the button "Login-URL kopieren" and the note "Login-URL kopiert …".
    const QString label = copyLabel.isEmpty() ? title : copyLabel;
    QPushButton* button = addCopyButton(row, label + QStringLiteral(" kopieren"), value, label);
    button->setEnabled(!value.isEmpty());
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

SecretValueField* EntryQuickView::addSecret(QLayout* row, std::function<QString(bool revealed)> shown) {
    auto* field = new SecretValueField(store_, this);
    field->setFont(textFont(TextStyle::title3));
    // The first text uses the current revealed_ flag, which is false during construction, so every
    // secret starts masked.
    field->setText(shown(revealed_));
    row->addWidget(field);
    secrets_.push_back({field, std::move(shown)});
    return field;
}

QPushButton* EntryQuickView::addRevealButton(QLayout* row) {
    auto* button = new QPushButton(QStringLiteral("Anzeigen"), this);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, &EntryQuickView::toggleReveal);
    row->addWidget(button);
    revealButtons_.push_back(button);
    return button;
}

QPushButton* EntryQuickView::addCopyButton(QLayout* row, const QString& title, const QString& value,
                                           const QString& label) {
    QPushButton* button = prominentButton(title, this);
    connect(button, &QPushButton::clicked, this, [this, value, label] { copy(value, label); });
    row->addWidget(button);
    return button;
}

void EntryQuickView::copy(const QString& value, const QString& label) {
    // Ignores empty values, so no note appears for them.
    if (value.isEmpty())
        return;
    store_.copyToClipboard(value);
    copyNote_->setText(label + QStringLiteral(" kopiert – Zwischenablage wird nach 30 Sekunden geleert."));
    copyNote_->show();
    // The note that is now visible makes the content taller, so the scroll area is fitted again
    // against the same limit.
    fitScrollArea(scroll_, scrollLimit_);
}

void EntryQuickView::toggleReveal() {
    // One flag drives every secret and every reveal button together; no field can be revealed on
    // its own.
    revealed_ = !revealed_;
    for (const Secret& secret : secrets_)
        secret.field->setText(secret.shown(revealed_));
    for (QPushButton* button : revealButtons_)
        button->setText(revealed_ ? QStringLiteral("Ausblenden") : QStringLiteral("Anzeigen"));
}

} // namespace hortel
