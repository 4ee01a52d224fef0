#pragma once

#include "store/VaultStore.h"

namespace hortel {

// The system's collaborators of the store, with the desktop's clipboard, session monitor and print jobs.
VaultStoreFactories desktopStoreFactories();

} // namespace hortel
