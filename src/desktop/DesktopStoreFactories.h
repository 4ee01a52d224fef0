#pragma once

#include "store/VaultStore.h"

namespace hortel {

// The system's collaborators of the store: the desktop's clipboard, session monitor, print jobs and file panels,
// both sync transports, fingerprint unlock and the bookmark preferences.
VaultStoreFactories desktopStoreFactories();

} // namespace hortel
