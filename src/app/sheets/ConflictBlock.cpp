/*
 * Builds the conflict controls: a centred caption and three buttons, each emitting
 * resolveRequested with its own pair of flags. Using this variant sends false,false, keeping both
 * sends true,false, and accepting the deletion sends false,true. showConflict picks the caption
 * and which of the last two buttons shows. It hides the whole block when there is no conflict.
 */
#include "sheets/ConflictBlock.h"

#include "sheets/SheetControls.h"
#include "style/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace hortel {

ConflictBlock::ConflictBlock(Texts texts, QWidget* parent) : QWidget(parent), texts_(std::move(texts)) {
    // The caption text is set only by showConflict, which picks it from texts_.
    caption_ = plainLabel(QString(), textFont(TextStyle::caption), this);
    caption_->setWordWrap(true);
    caption_->setAlignment(Qt::AlignHCenter);
    auto* useVariant = new QPushButton(QStringLiteral("Diese Variante verwenden"), this);
    keepBoth_ = new QPushButton(texts_.keepBoth, this);
    acceptDeletion_ = makeDestructiveButton(QStringLiteral("Löschung übernehmen"), this);
    for (QPushButton* button : {useVariant, keepBoth_})
        button->setAutoDefault(false);
    connect(useVariant, &QPushButton::clicked, this, [this] { emit resolveRequested(false, false); });
    connect(keepBoth_, &QPushButton::clicked, this, [this] { emit resolveRequested(true, false); });
    connect(acceptDeletion_, &QPushButton::clicked, this, [this] { emit resolveRequested(false, true); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(useVariant);
    buttons->addWidget(keepBoth_);
    buttons->addWidget(acceptDeletion_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->addWidget(caption_);
    layout->addLayout(buttons);
    // Starts hidden, with the live caption, until the owner reports a conflict.
    showConflict(false, false);
}

void ConflictBlock::showConflict(bool conflict, bool deletion) {
    caption_->setText(deletion ? texts_.deletionCaption : texts_.liveCaption);
    // Exactly one of keep both and accept deletion is visible; use this variant always stays.
    keepBoth_->setVisible(!deletion);
    acceptDeletion_->setVisible(deletion);
    setVisible(conflict);
}

} // namespace hortel
