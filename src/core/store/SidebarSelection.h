#pragma once

#include <QHashFunctions>
#include <QUuid>

#include <cstddef>

namespace hortel {

// What the vault window's sidebar selects: the overview, all entries, the entries without a folder, or one
// folder by the id under which it is listed (for a conflict variant, the variant's own id).
class SidebarSelection {
public:
    enum class Kind { overview, allEntries, withoutFolder, folder };

    static SidebarSelection overview() { return SidebarSelection(Kind::overview, {}); }
    static SidebarSelection allEntries() { return SidebarSelection(Kind::allEntries, {}); }
    static SidebarSelection withoutFolder() { return SidebarSelection(Kind::withoutFolder, {}); }
    static SidebarSelection folder(const QUuid& id) { return SidebarSelection(Kind::folder, id); }

    Kind kind() const { return kind_; }
    // The listed folder id; null for every other kind.
    const QUuid& folderID() const { return folderID_; }

    friend bool operator==(const SidebarSelection&, const SidebarSelection&) = default;

private:
    SidebarSelection(Kind kind, const QUuid& folderID) : kind_(kind), folderID_(folderID) {}

    Kind kind_;
    QUuid folderID_;
};

inline size_t qHash(const SidebarSelection& selection, size_t seed = 0) {
    return qHashMulti(seed, int(selection.kind()), selection.folderID());
}

} // namespace hortel
