#pragma once

#include "desktop/VaultFilePanels.h"

#include <coroutine>
#include <deque>
#include <memory>
#include <vector>

namespace hortel {

// File panels driven by the test. A scripted answer closes the next panel at once; without one the panel stays
// open until the test answers it, so a test can lock the store while a panel is shown.
class ScriptedPanels final : public VaultFilePanels {
public:
    enum class Kind { openJsonFile, saveFile, chooseFolder };
    struct Shown {
        Kind kind;
        QString proposedName;
        VaultFolderPanelRequest folder;
    };

    ScriptedPanels() = default;
    ScriptedPanels(const ScriptedPanels&) = delete;
    ScriptedPanels& operator=(const ScriptedPanels&) = delete;
    // Panels still open close as cancelled.
    ~ScriptedPanels() override;

    QCoro::Task<std::optional<QString>> openJsonFile() override;
    QCoro::Task<std::optional<QString>> saveFile(QString proposedName) override;
    QCoro::Task<std::optional<QString>> chooseFolder(VaultFolderPanelRequest request) override;

    // The next panel shown answers with this at once; nothing means cancelled.
    void script(std::optional<QString> answer) { script_.push_back(std::move(answer)); }
    // Answers the oldest open panel; its caller has resumed when this returns. Returns false when none is open.
    bool answer(std::optional<QString> answer);
    int openCount() const { return int(open_.size()); }
    const std::vector<Shown>& shown() const { return shown_; }

private:
    using Answer = std::shared_ptr<std::optional<QString>>;
    struct Open {
        std::coroutine_handle<> caller;
        Answer answer;
    };
    struct Park;

    QCoro::Task<std::optional<QString>> show(Shown shown);

    std::deque<std::optional<QString>> script_;
    std::deque<Open> open_;
    std::vector<Shown> shown_;
};

} // namespace hortel
