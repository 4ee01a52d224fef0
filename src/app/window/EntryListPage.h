#pragma once

#include "model/VaultEntry.h"

#include <QList>
#include <QWidget>

class QLabel;
class QListView;
class QStackedWidget;

namespace hortel {

class EntryListModel;

// Every section but the bare overview: "Zurück zur Übersicht", the title with its entry count, and the entry
// cards or a notice when there are none. Choosing a card is reported, not handled here.
class EntryListPage final : public QWidget {
    Q_OBJECT

public:
    explicit EntryListPage(QWidget* parent = nullptr);

    void show(const QString& title, QList<VaultEntry> entries, const QString& searchTerm);
    using QWidget::show;

    QString title() const;
    QString countText() const;
    // The notice's title while no entry is listed; empty while cards are shown.
    QString noticeTitle() const;
    QListView* list() const { return list_; }
    EntryListModel* model() const { return model_; }

signals:
    void backRequested();
    void entryChosen(const hortel::VaultEntry& entry);

private:
    QLabel* title_;
    QLabel* count_;
    QStackedWidget* content_;
    QWidget* notice_;
    QLabel* noticeTitle_;
    QLabel* noticeText_;
    QLabel* noticeSymbol_;
    QListView* list_;
    EntryListModel* model_;
};

} // namespace hortel
