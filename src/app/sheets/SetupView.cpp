/*
 * Builds the first-run screen as one vertically centred column: icon, product name, explanation,
 * the two password fields, a warning line, the create button and a progress line. submit checks
 * the two texts with passwordWarning and hands the password to the store only when it passes, then
 * clears both fields. refresh recomputes the button's enabled state and the visibility of the
 * warning and progress lines. It runs once at construction, on every edit of the first field and
 * whenever the store's authenticating flag changes.
 */
#include "sheets/SetupView.h"

#include "sheets/ScreenParts.h"
#include "store/VaultStore.h"
#include "style/BrandingColors.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace hortel {

namespace {

// The finder starts at position 0 and each toNextBoundary step moves to the end of one cluster, so
// the loop counts clusters. A flag made of two regional-indicator code points adds one, not two.
qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

std::optional<QString> SetupView::passwordWarning(const QString& password, const QString& confirmation) {
    // Length is checked before agreement, so a 13-character password reports the length rule even
    // when the confirmation differs too.
    if (graphemeCount(password) < minimumLength)
        return QStringLiteral("Bitte mindestens 14 Zeichen verwenden.");
    // Comparing in decomposed form lets a precomposed "é" and an "e" followed by a combining
    // accent count as equal, while any other difference still fails.
    if (password.normalized(QString::NormalizationForm_D) != confirmation.normalized(QString::NormalizationForm_D))
        return QStringLiteral("Die Passwörter stimmen nicht überein.");
    return std::nullopt;
}

SetupView::SetupView(VaultStore& store, const VaultProductConfiguration& product, QWidget* parent)
    : QWidget(parent), store_(store), password_(secureField(QStringLiteral("Master-Passwort"), this)),
      confirmation_(secureField(QStringLiteral("Master-Passwort wiederholen"), this)),
      warning_(plainLabel(QString(), TextStyle::caption, this)),
      create_(prominentButton(QStringLiteral("Hortel sicher anlegen"), this, accentColor(product.branding()))),
      progress_(busyLine(QStringLiteral("Verschlüsselten Bestand prüfen \u2026"), this)) {
    setObjectName(QStringLiteral("setup"));
    const QColor accent = accentColor(product.branding());

    QLabel* name = plainLabel(product.branding().displayName, TextStyle::largeTitle, this);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    QLabel* explanation =
        plainLabel(QStringLiteral("Dein Hortel wird verschlüsselt auf diesem Mac gespeichert."), TextStyle::body, this);
    useSecondaryColor(explanation);

    password_->setObjectName(QStringLiteral("setup.master"));
    confirmation_->setObjectName(QStringLiteral("setup.confirmation"));
    // Both fields share one fixed width so they line up in the centred column.
    for (QLineEdit* field : {password_, confirmation_})
        field->setFixedWidth(360);
    warning_->setObjectName(QStringLiteral("setup.warning"));
    setTextColor(warning_, failureColor());
    create_->setObjectName(QStringLiteral("setup.create"));
    progress_->setObjectName(QStringLiteral("setup.progress"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 48, 48, 48);
    layout->setSpacing(18);
    // Stretches above and below the rows keep the column vertically centred at any window height.
    layout->addStretch();
    for (QWidget* row :
         {static_cast<QWidget*>(symbolLabel(u"lock.shield.fill", 50, accent, this)), static_cast<QWidget*>(name),
          static_cast<QWidget*>(explanation), static_cast<QWidget*>(password_), static_cast<QWidget*>(confirmation_),
          static_cast<QWidget*>(warning_), static_cast<QWidget*>(create_), progress_})
        layout->addWidget(row, 0, Qt::AlignHCenter);
    layout->addStretch();

    connect(create_, &QPushButton::clicked, this, &SetupView::submit);
    connect(password_, &QLineEdit::textChanged, this, &SetupView::refresh);
    connect(&store_, &VaultStore::isAuthenticatingChanged, this, &SetupView::refresh);
    // Runs once so the button starts disabled while the first field is still empty.
    refresh();
}

void SetupView::submit() {
    // On failure only the warning text is set; the refresh that follows makes the label visible
    // because its text is no longer empty.
    if (const std::optional<QString> warning = passwordWarning(password_->text(), confirmation_->text())) {
        warning_->setText(*warning);
        refresh();
        return;
    }
    // The text is copied before the fields are cleared, so the store receives it even though the
    // widgets are emptied right after.
    const QString password = password_->text();
    store_.create(password);
    password_->clear();
    confirmation_->clear();
}

void SetupView::refresh() {
    // Only a non-empty first field is needed to enable the button; length and agreement are judged
    // on submit, where they can produce a warning.
    create_->setEnabled(!store_.isAuthenticating() && !password_->text().isEmpty());
    warning_->setVisible(!warning_->text().isEmpty());
    progress_->setVisible(store_.isAuthenticating());
}

} // namespace hortel
