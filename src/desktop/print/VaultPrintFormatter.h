#pragma once

#include "config/VaultProductConfiguration.h"
#include "model/VaultPayload.h"

#include <QString>

namespace hortel::VaultPrintFormatter {

// The whole vault as one plain text, secrets in clear: a title, one section per folder in stored order, then the
// entries without a folder and those whose folder no longer exists. Never fails.
QString string(const VaultPayload& payload,
               const VaultProductConfiguration::Branding& branding = VaultProductConfiguration::Branding::morvane());

} // namespace hortel::VaultPrintFormatter
