#pragma once

#include "window/WindowSheetHost.h"

namespace hortel {

class VaultView;

// The content of each of the window's sheets, built when it opens; nothing for a sheet without content.
QDialog* makeWindowSheet(WindowSheet sheet, VaultView& window);

} // namespace hortel
