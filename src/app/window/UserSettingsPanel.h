#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace hortel {

// The desktop's panel of the user's own settings, where fprintd's fingers are enrolled: GNOME's Users panel or
// Plasma's Users module. Linux has no settings application to name by an identifier.
struct UserSettingsPanel {
    // Absolute path of the program that shows the panel, and what tells it which panel.
    QString program;
    QStringList arguments;

    // The first known panel whose desktop entry lies in one of the application folders and whose program is in
    // one of the program folders; by default the system's, and the folders of PATH.
    static std::optional<UserSettingsPanel> installed();
    static std::optional<UserSettingsPanel> installed(const QStringList& applicationFolders,
                                                      const QStringList& programFolders);

    // Starts the panel on its own, outliving this program; false when it did not start.
    bool open() const;
};

} // namespace hortel
