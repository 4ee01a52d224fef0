/*
 * Builds the locked-vault screen as four stacked parts (header, password block, recovery block
 * under a divider, and a scrolling status area). Unlock requests go through canSubmit, which
 * collects the store's state, session and any modal in front and defers to
 * UnlockSubmission::isAllowed. refresh rebuilds every variable text, visibility and enabled state
 * from the store; it is wired to a dozen store signals and to password edits. Apart from the typed
 * password, the only state the view keeps is the session recorded when it was last shown. Each
 * recovery button clears the password before its action runs.
 */
#include "sheets/UnlockView.h"

#include "sheets/ScreenParts.h"
#include "style/BrandingColors.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace hortel {

namespace {

// The layout is installed on the owner, and centring it keeps each child at its own width in the
// middle of the column.
QVBoxLayout* centredColumn(QWidget* owner, int spacing, const QMargins& margins) {
    auto* layout = new QVBoxLayout(owner);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    layout->setAlignment(Qt::AlignHCenter);
    return layout;
}

// Wrapped text spans the column up to its maximum width; everything else keeps its own size.
void addRow(QVBoxLayout* column, QWidget* row) {
    // qobject_cast yields null for anything that is not a label, so only word-wrapping labels take
    // the full-width path.
    const auto* label = qobject_cast<QLabel*>(row);
    if (label && label->wordWrap())
        addCentred(column, row);
    else
        column->addWidget(row, 0, Qt::AlignHCenter);
}

// Captions wrap at 560 pixels at most and use the secondary text colour.
QLabel* secondaryCaption(const QString& text, QWidget* parent) {
    return useSecondaryColor(centredNote(text, TextStyle::caption, 560, parent));
}

} // namespace

bool UnlockSubmission::isAllowed(const QString& password, VaultStore::State state, bool isAuthenticating,
                                 const QUuid& sessionID, const std::optional<QUuid>& presentedSessionID,
                                 bool hasModal) {
    // presentedSessionID_ is empty until the first show, and an empty optional never equals a
    // QUuid, so nothing can be sent before showEvent has recorded a session. A view last shown
    // under an older session is refused in the same way.
    return state == VaultStore::State::locked && !password.isEmpty() && !isAuthenticating && !hasModal &&
           presentedSessionID == sessionID;
}

bool UnlockView::statusIsFailure(const VaultStore& store) {
    // Any access status counts as a failure. A backup status counts only when it starts with that
    // exact, case-sensitive prefix.
    return store.accessStatus().has_value() ||
           store.backupStatus().startsWith(QStringLiteral("iCloud-Sicherung fehlgeschlagen"), Qt::CaseSensitive);
}

QString UnlockView::statusText(const VaultStore& store) {
    // When both are present, the access status's description replaces the backup status.
    return store.accessStatus() ? store.accessStatus()->errorDescription() : store.backupStatus();
}

UnlockView::UnlockView(VaultStore& store, const VaultProductConfiguration& product,
                       std::function<void()> recoveryGrantAction, QWidget* parent)
    : QWidget(parent), store_(store), recoveryGrantAction_(std::move(recoveryGrantAction)) {
    setObjectName(QStringLiteral("unlock"));

    // Header.
    auto* header = new QWidget(this);
    QVBoxLayout* headerLayout = centredColumn(header, 8, QMargins(24, 16, 24, 0));
    QLabel* title = plainLabel(QStringLiteral("Hortel entsperren"), TextStyle::largeTitle, header);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    // The header line is kept so that refresh can update its text and hide it when the cloud
    // database is not in use.
    cloudLine_ = secondaryCaption(store.cloudKitAvailabilityStatus(), header);
    for (QWidget* row :
         {static_cast<QWidget*>(symbolLabel(u"lock.fill", 48, accentColor(product.branding()), header)),
          static_cast<QWidget*>(title),
          static_cast<QWidget*>(secondaryCaption(product.branding().displayName + u' ' + product.version(), header)),
          static_cast<QWidget*>(cloudLine_)})
        addRow(headerLayout, row);

    // Password.
    auto* passwordBlock = new QWidget(this);
    QVBoxLayout* passwordLayout = centredColumn(passwordBlock, 10, QMargins(24, 0, 24, 0));
    password_ = secureField(QStringLiteral("Master-Passwort"), passwordBlock);
    password_->setObjectName(QStringLiteral("recovery.master"));
    password_->setFixedWidth(360);
    unlock_ = prominentButton(QStringLiteral("Entsperren"), passwordBlock, accentColor(product.branding()));
    unlock_->setObjectName(QStringLiteral("recovery.unlock"));
    unlock_->setAccessibleName(unlock_->text());
    // Return in the field also reaches submitUnlock through returnPressed; both paths are gated by
    // canSubmit.
    unlock_->setDefault(true);
    progress_ = busyLine(QStringLiteral("Verschlüsselten Hortel laden \u2026"), passwordBlock);
    progress_->setObjectName(QStringLiteral("recovery.progress"));
    // Starts empty; refresh fills it with the fingerprint prompt or the availability message, or
    // hides it.
    biometricLine_ = secondaryCaption(QString(), passwordBlock);
    biometricLine_->setObjectName(QStringLiteral("recovery.biometric"));
    for (QWidget* row : {static_cast<QWidget*>(password_), static_cast<QWidget*>(unlock_), progress_,
                         static_cast<QWidget*>(biometricLine_)})
        addRow(passwordLayout, row);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    // Recovery.
    auto* recoveryBlock = new QWidget(this);
    QVBoxLayout* recoveryLayout = centredColumn(recoveryBlock, 6, QMargins(24, 0, 24, 0));
    auto* grant = new QPushButton(QStringLiteral("Sicherungsordner freigeben"), recoveryBlock);
    grant->setObjectName(QStringLiteral("recovery.grant"));
    grant->setAccessibleName(grant->text());
    savedSelection_ = secondaryCaption(QStringLiteral("Ordnerauswahl gespeichert"), recoveryBlock);
    savedSelection_->setObjectName(QStringLiteral("recovery.savedSelection"));
    // The accessible name is fixed to the caption text set just above.
    savedSelection_->setAccessibleName(savedSelection_->text());
    auto* import = new QPushButton(QStringLiteral("Verschlüsselte Sicherung einspielen"), recoveryBlock);
    import->setObjectName(QStringLiteral("recovery.import"));
    newLocalVault_ = new QPushButton(QStringLiteral("Neuen lokalen Hortel anlegen"), recoveryBlock);
    newLocalVault_->setObjectName(QStringLiteral("recovery.newLocalVault"));
    // The last two recovery actions use the smaller callout font, setting them apart from the
    // grant button.
    for (QPushButton* small : {import, newLocalVault_})
        small->setFont(textFont(TextStyle::callout));
    for (QWidget* row :
         {static_cast<QWidget*>(grant),
          static_cast<QWidget*>(secondaryCaption(
              QStringLiteral("Nur bei erstmaligem Einrichten oder einem Zugriffsproblem"), recoveryBlock)),
          static_cast<QWidget*>(savedSelection_),
          static_cast<QWidget*>(secondaryCaption(QStringLiteral("Keine Einträge werden ersetzt."), recoveryBlock)),
          static_cast<QWidget*>(import), static_cast<QWidget*>(newLocalVault_)})
        addRow(recoveryLayout, row);

    // Status.
    auto* statusArea = new QScrollArea(this);
    statusArea->setObjectName(QStringLiteral("recovery.statusArea"));
    statusArea->setFrameShape(QFrame::NoFrame);
    statusArea->setWidgetResizable(true);
    // The status area stops growing at 140 pixels and scrolls beyond that.
    statusArea->setMaximumHeight(140);
    auto* statusBlock = new QWidget(statusArea);
    auto* statusLayout = new QVBoxLayout(statusBlock);
    statusLayout->setSpacing(10);
    statusLayout->setContentsMargins(12, 12, 12, 12);
    lockMessage_ = plainLabel(QString(), TextStyle::callout, statusBlock);
    lockMessage_->setObjectName(QStringLiteral("recovery.lockMessage"));
    status_ = plainLabel(QString(), TextStyle::caption, statusBlock);
    status_->setObjectName(QStringLiteral("recovery.status"));
    // Status text can be selected with the mouse, so a long error description can be copied out.
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (QLabel* line : {lockMessage_, status_}) {
        line->setWordWrap(true);
        // Both status lines wrap and are capped at 620 pixels before being centred in the block.
        line->setMaximumWidth(620);
        addCentred(statusLayout, line);
    }
    statusLayout->addStretch();
    statusArea->setWidget(statusBlock);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* part : {header, passwordBlock, static_cast<QWidget*>(divider), recoveryBlock})
        layout->addWidget(part);
    // Up to its maximum height the status area shares the free space with what stays empty below it.
    layout->addWidget(statusArea, 1);
    layout->addStretch(1);

    connect(password_, &QLineEdit::returnPressed, this, &UnlockView::submitUnlock);
    connect(unlock_, &QPushButton::clicked, this, &UnlockView::submitUnlock);
    // The store only learns whether a draft exists, never the text. The refresh that follows lets
    // the unlock button follow the field.
    connect(password_, &QLineEdit::textChanged, this, [this](const QString& text) {
        store_.updateMasterPasswordDraft(!text.isEmpty());
        refresh();
    });
    connect(grant, &QPushButton::clicked, this, [this] {
        recover([this] {
            // The choice is made at click time: an empty recoveryGrantAction_ falls back to the
            // store's own folder grant.
            if (recoveryGrantAction_)
                recoveryGrantAction_();
            else
                store_.grantBackupFolderAccess();
        });
    });
    connect(import, &QPushButton::clicked, this, [this] { recover([this] { store_.importBackup(); }); });
    connect(newLocalVault_, &QPushButton::clicked, this,
            [this] { recover([this] { store_.requestLocalVaultCreation(); }); });
    // Each of these store notices triggers a full refresh, so the screen always shows the store's
    // current values rather than tracking individual changes.
    for (const auto changed :
         {&VaultStore::stateChanged, &VaultStore::isAuthenticatingChanged, &VaultStore::sessionIDChanged,
          &VaultStore::pendingImportChanged, &VaultStore::errorMessageChanged, &VaultStore::lockMessageChanged,
          &VaultStore::accessStatusChanged, &VaultStore::backupStatusChanged,
          &VaultStore::hasSavedBackupFolderSelectionChanged, &VaultStore::biometricStatusChanged,
          &VaultStore::biometricCapabilityChanged, &VaultStore::biometricPromptChanged})
        connect(&store_, changed, this, &UnlockView::refresh);
    // Builds the first consistent state before the view is shown.
    refresh();
}

bool UnlockView::canSubmit() const {
    // Any modal widget anywhere in the application blocks submission, not only those belonging to
    // this window.
    const bool hasModal = store_.pendingImport().has_value() || store_.errorMessage().has_value() ||
                          QApplication::activeModalWidget() != nullptr;
    return UnlockSubmission::isAllowed(password_->text(), store_.state(), store_.isAuthenticating(), store_.sessionID(),
                                       presentedSessionID_, hasModal);
}

void UnlockView::submitUnlock() {
    if (!canSubmit())
        return;
    const QString password = password_->text();
    // Clearing before the call emits textChanged, so the store hears there is no draft and the
    // button refreshes before unlock starts. A second Return or click then finds an empty field
    // and is refused.
    password_->clear();
    store_.unlock(password);
}

void UnlockView::recover(const std::function<void()>& action) {
    // The password is cleared before the action runs, and its textChanged tells the store first
    // that there is no draft.
    password_->clear();
    action();
}

void UnlockView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Records the session the screen is shown in; canSubmit compares it with the store's session
    // on every request.
    presentedSessionID_ = store_.sessionID();
    store_.updateMasterPasswordDraft(!password_->text().isEmpty());
    // The store is told whether the application is active at the moment the view appears.
    store_.automaticBiometricViewAppeared(QGuiApplication::applicationState() == Qt::ApplicationActive);
    refresh();
}

void UnlockView::refresh() {
    const bool cloud = store_.usesCloudKit();
    cloudLine_->setVisible(cloud);
    cloudLine_->setText(store_.cloudKitAvailabilityStatus());
    // Creating a new local vault is offered only while the cloud database is in use, and is
    // disabled during authentication.
    newLocalVault_->setVisible(cloud);
    newLocalVault_->setEnabled(!store_.isAuthenticating());
    unlock_->setEnabled(canSubmit());
    // A waiting fingerprint prompt says what it waits for, in place of any earlier Touch ID text; the vault is
    // loaded only once the finger was accepted.
    const std::optional<QString>& prompt = store_.biometricPrompt();
    // While a fingerprint prompt waits, the loading line stays hidden even though authentication
    // is in progress.
    progress_->setVisible(store_.isAuthenticating() && !prompt);
    // A waiting prompt takes precedence; otherwise the availability message shows, and when
    // neither exists the line is hidden.
    const std::optional<QString> biometric = prompt ? prompt : store_.biometricAvailabilityMessage();
    biometricLine_->setVisible(biometric.has_value());
    biometricLine_->setText(biometric.value_or(QString()));
    // What the user must do now reads as plainly as the screen's own texts.
    biometricLine_->setFont(textFont(prompt ? TextStyle::callout : TextStyle::caption));
    biometricLine_->setForegroundRole(prompt ? QPalette::WindowText : QPalette::PlaceholderText);
    savedSelection_->setVisible(store_.hasSavedBackupFolderSelection());
    lockMessage_->setVisible(store_.lockMessage().has_value());
    lockMessage_->setText(store_.lockMessage().value_or(QString()));
    status_->setText(statusText(store_));
    // The colour is reapplied on every refresh, so a status that stops being a failure returns to
    // the secondary colour.
    if (statusIsFailure(store_))
        setTextColor(status_, failureColor());
    else
        useSecondaryColor(status_);
}

} // namespace hortel
