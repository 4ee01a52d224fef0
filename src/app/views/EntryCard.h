#pragma once

#include "model/VaultEntry.h"

#include <QColor>
#include <QString>

namespace hortel {

// The card's summary line under the title, chosen by the entry's kind.
QString entryCardSubtitle(const VaultEntry& entry);
// Indigo for keys and signatures, orange for the other kinds.
QColor entryKindColor(EntryKind kind);

} // namespace hortel
