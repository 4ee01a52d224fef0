#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace hortel {

// What the folder panel shows.
struct VaultFolderPanelRequest {
    QString title;
    QString prompt;
    QString startDirectory;
};

// The desktop's open, save and folder panels. Each answers with the chosen absolute path, or nothing when the
// user cancelled. The panels never run a nested event loop: the caller suspends and must re-check its session
// when it resumes. Arguments are taken by value because they must outlive the suspension.
class VaultFilePanels {
public:
    virtual ~VaultFilePanels() = default;

    // One JSON file to read.
    virtual QCoro::Task<std::optional<QString>> openJsonFile() = 0;
    // Where to save, the name field holding proposedName.
    virtual QCoro::Task<std::optional<QString>> saveFile(QString proposedName) = 0;
    // One existing folder; new folders cannot be created in the panel.
    virtual QCoro::Task<std::optional<QString>> chooseFolder(VaultFolderPanelRequest request) = 0;
};

} // namespace hortel
