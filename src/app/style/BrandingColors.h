#pragma once

#include "config/VaultProductConfiguration.h"

#include <QColor>

namespace hortel {

// The colours of a branding: fixed values for the maker's own branding, otherwise its hex fields. A field that
// is not plain hexadecimal gives black.
QColor accentColor(const VaultProductConfiguration::Branding& branding);
QColor lightColor(const VaultProductConfiguration::Branding& branding);
QColor darkColor(const VaultProductConfiguration::Branding& branding);

} // namespace hortel
