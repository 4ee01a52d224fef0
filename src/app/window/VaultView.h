#pragma once

#include "config/VaultProductConfiguration.h"
#include "model/Folder.h"
#include "model/VaultEntry.h"
#include "store/SidebarSelection.h"
#include "window/WindowSheetHost.h"

#include <QHash>
#include <QList>
#include <QUuid>
#include <QWidget>

#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QStackedWidget;
class QToolBar;
class QToolButton;

namespace hortel {

class EntryListPage;
class MotionPreference;
class VaultOverview;
class VaultSidebar;
class VaultStatusFooter;
class VaultStore;

// The vault window while the store is unlocked: the sidebar beside the detail pane with its toolbar, search
// field, page (the overview, or the entries of the selection) and status footer, and the sheets it opens.
// Keeps no copy of vault data: everything shown is read from the store when it changes. A new session gets a
// new window.
class VaultView final : public QWidget {
    Q_OBJECT

public:
    VaultView(VaultStore& store, const VaultProductConfiguration& product, QWidget* parent = nullptr);
    // With the desktop's motion setting given, for the brand marks.
    VaultView(VaultStore& store, const VaultProductConfiguration& product, MotionPreference& motion,
              QWidget* parent = nullptr);
    ~VaultView() override;

    VaultStore& store() const { return store_; }
    const VaultProductConfiguration& product() const { return product_; }

    // --- The window's state ---
    const SidebarSelection& selection() const { return selection_; }
    void setSelection(const SidebarSelection& selection);
    QString query() const;
    void setQuery(const QString& query);
    // Whether the search field is active.
    bool isSearchPresented() const;
    const QString& newFolderName() const { return newFolderName_; }
    void setNewFolderName(const QString& name);
    // The entry whose sheet is open.
    const std::optional<VaultEntry>& quickView() const { return quickView_; }
    const std::optional<QUuid>& editingToken() const { return editingToken_; }

    // --- Derived from the state and the store, afresh on every read ---
    QString searchTerm() const;
    QList<VaultEntry> visibleEntries() const;
    QList<Folder> sortedFolders() const;
    std::optional<QUuid> selectedFolderID() const;
    QHash<QUuid, int> folderCounts() const;
    QString entryListTitle() const;

    // --- Operations ---
    // Back to the start page: the search cleared and the overview selected.
    void goToOverview();
    // Makes sure the window holds one editing token of the store.
    void pauseEditing();
    // Hands the token back, if one is held.
    void resumeEditing();
    // Closes every sheet but the Touch ID help, ends the search, clears the draft name and hands the token back.
    void clearPresentedState();
    void closeNewFolder();
    // "Anlegen": the sheet closes when the store created the folder and stays open with the name otherwise.
    void createFolder();
    // The controls that open sheets: each takes the editing token first, except the Touch ID help.
    void openNewFolder();
    void openFolderEditor();
    void openNewEntry();
    void openEntry(const VaultEntry& entry);
    void openFingerprintHelp();
    void editFolder(const QUuid& folderID);
    void deleteFolder(const QUuid& folderID);

    // --- Parts, for the sheets and for tests ---
    WindowSheetHost& sheets() const { return *sheets_; }
    VaultSidebar* sidebar() const { return sidebar_; }
    VaultOverview* overview() const { return overview_; }
    EntryListPage* entryList() const { return entryList_; }
    // The page shown: the overview or the entry list.
    QWidget* page() const;
    QLineEdit* searchField() const { return search_; }
    QToolBar* toolbar() const { return toolbar_; }
    QAction* editFolderAction() const { return editFolderAction_; }
    // The actions menu, filled as the store stands now.
    QMenu* actionsMenu() const;
    VaultStatusFooter* footer() const { return footer_; }
    // What a fingerprint prompt of the set-up waits for; hidden while none waits.
    QLabel* fingerprintPrompt() const { return fingerprintPrompt_; }
    QSplitter* splitter() const { return splitter_; }

protected:
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar();
    // Shows what the store and the state say now.
    void refresh();
    void showPage();
    void showStatus();
    void showFingerprintPrompt();
    void folderListChanged();
    void sheetDismissed(WindowSheet sheet);
    // Opens a sheet that edits data; without content it gives the token back at once.
    void presentEditing(WindowSheet sheet);

    VaultStore& store_;
    VaultProductConfiguration product_;
    MotionPreference& motion_;

    SidebarSelection selection_ = SidebarSelection::overview();
    QString newFolderName_;
    std::optional<VaultEntry> quickView_;
    std::optional<QUuid> editingToken_;
    QList<Folder> shownFolders_;

    QSplitter* splitter_;
    VaultSidebar* sidebar_;
    QToolBar* toolbar_;
    QAction* editFolderAction_ = nullptr;
    QToolButton* actionsButton_ = nullptr;
    QLineEdit* search_;
    QWidget* pageArea_ = nullptr;
    QWidget* watermark_ = nullptr;
    QStackedWidget* pages_;
    VaultOverview* overview_;
    EntryListPage* entryList_;
    VaultStatusFooter* footer_;
    QLabel* fingerprintPrompt_;
    WindowSheetHost* sheets_;
};

} // namespace hortel
