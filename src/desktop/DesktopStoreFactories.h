#pragma once

#include "store/VaultStore.h"

namespace hortel {

// The system's collaborators of the store, with the desktop's clipboard and session monitor.
VaultStoreFactories desktopStoreFactories();

} // namespace hortel
