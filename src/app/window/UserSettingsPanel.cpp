/*
 * Finds an installed user settings panel by checking known candidates in a fixed order, first for
 * the desktop entry and then for the program, and starts the first match as a detached process.
 */
#include "window/UserSettingsPanel.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

namespace hortel {

namespace {

// One candidate: the desktop entry that marks the panel as installed, the program to run, and the
// single argument that picks the panel.
struct KnownPanel {
    const char* desktopEntry;
    const char* program;
    const char* argument;
};

// GNOME names the panel "users" since GNOME 40 and "user-accounts" before; Plasma 6 and Plasma 5 name their
// settings program differently.
constexpr KnownPanel knownPanels[] = {
    {"gnome-users-panel.desktop", "gnome-control-center", "users"},
    {"gnome-user-accounts-panel.desktop", "gnome-control-center", "user-accounts"},
    {"kcm_users.desktop", "systemsettings", "kcm_users"},
    {"kcm_users.desktop", "systemsettings5", "kcm_users"},
};

// True when any of the folders holds a regular file of that name; an empty folder list gives
// false.
bool entryInstalled(const QStringList& folders, const QString& entry) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const QString& folder) { return QFileInfo(QDir(folder).filePath(entry)).isFile(); });
}

} // namespace

std::optional<UserSettingsPanel> UserSettingsPanel::installed() {
    // An empty program folder list makes findExecutable search the folders of PATH.
    return installed(QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation), QStringList());
}

std::optional<UserSettingsPanel> UserSettingsPanel::installed(const QStringList& applicationFolders,
                                                              const QStringList& programFolders) {
    for (const KnownPanel& panel : knownPanels) {
        if (!entryInstalled(applicationFolders, QString::fromLatin1(panel.desktopEntry)))
            continue;
        // Found by absolute path, so that starting it later does not search again.
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(panel.program), programFolders);
        // A missing program gives an empty path, and the next candidate is tried; this is how the
        // Plasma 5 program is still found under the shared kcm_users entry.
        if (!program.isEmpty())
            return UserSettingsPanel{program, {QString::fromLatin1(panel.argument)}};
    }
    return std::nullopt;
}

bool UserSettingsPanel::open() const {
    return QProcess::startDetached(program, arguments);
}

} // namespace hortel
