#pragma once

namespace hortel {

// What the desktop tells the store about the user's session.
enum class VaultSessionEvent {
    input,
    sleep,
    screenLock,
    systemUnlocked,
    background,
    foreground,
    wake,
};

} // namespace hortel
