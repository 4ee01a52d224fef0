#pragma once

#include <QString>

namespace hortel::testing {

// The texts a lock of the session shows, as the user reads them.
inline const QString idleReason =
    QStringLiteral("Nach 15 Minuten Inaktivität gesperrt. Ungespeicherte Entwürfe wurden verworfen.");
inline const QString backgroundReason =
    QStringLiteral("Nach 5 Minuten im Hintergrund gesperrt. Ungespeicherte Entwürfe wurden verworfen.");
inline const QString systemReason =
    QStringLiteral("Wegen Ruhezustand oder Bildschirmsperre gesperrt. Ungespeicherte Entwürfe wurden verworfen.");
inline const QString monitoringEndedReason =
    QStringLiteral("Sitzungsüberwachung beendet. Ungespeicherte Entwürfe wurden verworfen.");

} // namespace hortel::testing
