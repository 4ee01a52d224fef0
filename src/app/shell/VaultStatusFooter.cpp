/*
 * Shows the store's status under the vault: a short lock-policy line with a "Details" button, then
 * one coloured summary line with its symbol. setTexts keeps the texts, redraws the summary and,
 * while a details popover is open, refills and re-places it. The popover is a popup frame deleted
 * when it closes, held through a QPointer so the footer's pointer turns null by itself.
 * VaultStatusDetails::rows decides which status texts appear and in what order; ElidedLabel cuts
 * the summary to its width.
 */
#include "shell/VaultStatusFooter.h"

#include "style/Controls.h"
#include "style/SymbolIcon.h"
#include "style/TextStyle.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace hortel {

void ElidedLabel::setFullText(const QString& text) {
    fullText_ = text;
    elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

// Always elides from fullText_, never from the shown text, so widening the label brings back what
// an earlier narrow width cut off. The floor of 1 keeps the width positive before the first
// layout, when contentsRect can be empty.
void ElidedLabel::elide() {
    setText(fontMetrics().elidedText(fullText_, Qt::ElideRight, qMax(contentsRect().width(), 1)));
}

// Synchronisation comes first and the backup row last, always; the cloud row appears only when
// set, the error row only when set and non-empty. Example: no cloud status and an empty error
// message give exactly two rows.
QList<std::pair<QString, QString>> VaultStatusDetails::rows(const VaultStatusTexts& texts) {
    QList<std::pair<QString, QString>> rows{{QStringLiteral("Synchronisation"), texts.syncStatus}};
    if (texts.cloudStatus)
        rows.append({QStringLiteral("Direktes iCloud"), *texts.cloudStatus});
    if (texts.errorMessage && !texts.errorMessage->isEmpty())
        rows.append({QStringLiteral("Fehlermeldung"), *texts.errorMessage});
    rows.append({QStringLiteral("Letzte Sicherungsinformation"), texts.backupStatus});
    return rows;
}

namespace {

// The detail rows and the lock-policy sentence, one under the other.
QWidget* detailRows(const VaultStatusTexts& texts) {
    // A fresh widget on every call, so that setTexts can hand the scroll area a whole new list.
    auto* list = new QWidget;
    auto* rowsLayout = new QVBoxLayout(list);
    rowsLayout->setSpacing(14);
    rowsLayout->setContentsMargins(0, 0, 4, 0);
    QFont title = textFont(TextStyle::subheadline);
    title.setWeight(QFont::DemiBold);
    // Each row puts its title above its value; values wrap and can be selected, so a long error
    // message can be read and copied in full.
    for (const auto& [name, value] : VaultStatusDetails::rows(texts)) {
        auto* row = new QVBoxLayout;
        row->setSpacing(4);
        auto* valueLabel = plainLabel(value, textFont(TextStyle::callout), list);
        valueLabel->setWordWrap(true);
        valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        row->addWidget(plainLabel(name, title, list));
        row->addWidget(valueLabel);
        rowsLayout->addLayout(row);
    }
    // The full lock-policy sentence comes after every row, as the last line.
    auto* policy = plainLabel(VaultStatusFooter::lockPolicy(), textFont(TextStyle::caption), list);
    policy->setWordWrap(true);
    useSecondaryColor(policy);
    rowsLayout->addWidget(policy);
    return list;
}

} // namespace

// Qt::Popup makes this its own top-level frame, closed when the user clicks outside it.
// WA_DeleteOnClose then deletes it, which clears the footer's QPointer.
VaultStatusDetails::VaultStatusDetails(const VaultStatusTexts& texts, QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("vault.statusDetailsPopover"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    // The fixed width, together with the hidden horizontal scroll bar and the resizable scroll
    // widget, makes long values wrap instead of scrolling sideways. Past 360 pixels of height the
    // rows scroll.
    setFixedWidth(480);

    auto* heading = new QHBoxLayout;
    QFont headline = textFont(TextStyle::headline);
    heading->addWidget(plainLabel(QStringLiteral("Statusdetails"), headline, this));
    heading->addStretch();
    auto* close = new QPushButton(QStringLiteral("Schließen"), this);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    heading->addWidget(close);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setMaximumHeight(360);
    // Needs scroll_ to exist already, so it follows the scroll area's setup.
    setTexts(texts);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addLayout(heading);
    layout->addWidget(scroll_);
}

void VaultStatusDetails::setTexts(const VaultStatusTexts& texts) {
    // Replaces (and deletes) the rows shown before.
    scroll_->setWidget(detailRows(texts));
}

void VaultStatusDetails::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        close();
    else
        QFrame::keyPressEvent(event);
}

// The single full wording of the policy, used for the footer's tooltip and the details' last line.
QString VaultStatusFooter::lockPolicy() {
    return QStringLiteral(
        "Sperrt nach 15 Minuten Inaktivität oder 5 Minuten im Hintergrund. Ungespeicherte Entwürfe werden verworfen.");
}

QString VaultStatusFooter::summary(const VaultStatusTexts& texts) {
    // An error message set to an empty string still shows the synchronisation status here.
    return texts.errorMessage && !texts.errorMessage->isEmpty() ? *texts.errorMessage : texts.syncStatus;
}

QString VaultStatusFooter::statusSymbol(const VaultStatusTexts& texts) {
    // Tests only whether an error message exists, so an empty one still gets the warning triangle.
    return texts.errorMessage ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("info.circle");
}

VaultStatusFooter::VaultStatusFooter(QWidget* parent)
    : QWidget(parent), statusIcon_(new QLabel(this)), summary_(new ElidedLabel(this)),
      detailsButton_(new QToolButton(this)) {
    setObjectName(QStringLiteral("vault.statusFooter"));
    setFont(textFont(TextStyle::caption));
    useSecondaryColor(this);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    // The short form for the footer line; its tooltip gives the full sentence.
    auto* policy = plainLabel(QStringLiteral("Sperre: 15 Min. inaktiv \u00B7 5 Min. im Hintergrund"), font(), this);
    policy->setToolTip(lockPolicy());
    // The whole footer is in the secondary colour; only the summary takes the status colour.
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    useSecondaryColor(policy);
    QPalette buttonPalette = detailsButton_->palette();
    buttonPalette.setColor(QPalette::ButtonText, secondary);
    detailsButton_->setPalette(buttonPalette);
    detailsButton_->setObjectName(QStringLiteral("vault.statusDetails"));
    detailsButton_->setText(QStringLiteral("Details"));
    detailsButton_->setIcon(symbolIcon(u"info.circle", secondary));
    detailsButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    detailsButton_->setAutoRaise(true);
    connect(detailsButton_, &QToolButton::clicked, this, &VaultStatusFooter::showDetails);
    statusIcon_->setObjectName(QStringLiteral("sync.currentStatusIcon"));
    summary_->setObjectName(QStringLiteral("sync.currentStatus"));
    summary_->setTextFormat(Qt::PlainText);
    // Ignored width keeps a long summary from widening the footer; ElidedLabel then cuts it to
    // whatever width it is given.
    summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(policy);
    top->addStretch();
    top->addWidget(detailsButton_);
    auto* status = new QHBoxLayout;
    status->addWidget(statusIcon_);
    status->addWidget(summary_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addLayout(top);
    layout->addLayout(status);
    // First drawn from default texts: an empty synchronisation status and no error.
    showSummary();
}

void VaultStatusFooter::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // The divider along the top edge, drawn over the footer instead of taking room in its layout.
    QColor line = palette().color(QPalette::WindowText);
    // The divider is the text colour at 15 % alpha, so it follows light and dark palettes.
    line.setAlphaF(0.15f);
    QPainter painter(this);
    painter.setPen(line);
    painter.drawLine(0, 0, width(), 0);
}

void VaultStatusFooter::setTexts(const VaultStatusTexts& texts) {
    texts_ = texts;
    showSummary();
    if (details_) {
        details_->setTexts(texts_);
        // New texts can change the popover's height, so its lower edge is put back on the footer.
        placeDetails();
    }
}

void VaultStatusFooter::showSummary() {
    const QString text = summary(texts_);
    // Red and the triangle follow has_value, not emptiness: with an empty error message the
    // synchronisation status is shown in red.
    const bool failing = texts_.errorMessage.has_value();
    QPalette palette = summary_->palette();
    const QColor colour = failing ? QColor(Qt::red) : this->palette().color(QPalette::PlaceholderText);
    palette.setColor(QPalette::WindowText, colour);
    summary_->setPalette(palette);
    statusIcon_->setProperty("symbol", statusSymbol(texts_));
    // The icon is square, as high as one line of the summary font.
    const int iconSize = summary_->fontMetrics().height();
    statusIcon_->setPixmap(symbolIcon(statusSymbol(texts_), colour).pixmap(QSize(iconSize, iconSize)));
    // Status texts may name files from other machines: a tooltip would take markup in them as rich text.
    summary_->setToolTip(Qt::convertFromPlainText(text));
    summary_->setFullText(text);
}

void VaultStatusFooter::showDetails() {
    // At most one popover at a time; an open one is closed before the new one is built.
    closeDetails();
    details_ = new VaultStatusDetails(texts_, this);
    placeDetails();
    details_->show();
}

void VaultStatusFooter::placeDetails() {
    // Its lower edge on the footer's top edge, whatever its height.
    details_->adjustSize();
    // Example: footer's top-left at global y 700, popover 300 high after adjustSize, so its top
    // lands at 400 and its bottom at 700.
    details_->move(mapToGlobal(QPoint(0, 0)) - QPoint(0, details_->height()));
}

void VaultStatusFooter::closeDetails() {
    if (details_)
        details_->close();
}

} // namespace hortel
