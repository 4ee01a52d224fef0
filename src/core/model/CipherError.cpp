/*
 * Gives the German message for each error code; a code outside the enumeration falls through the
 * switch to an empty text.
 */
#include "model/CipherError.h"

namespace hortel {

QString CipherError::message() const {
    switch (code_) {
    case Code::malformedBox:
        return QStringLiteral("Die verschlüsselten Daten sind unvollständig.");
    case Code::authenticationFailed:
        return QStringLiteral("Die verschlüsselten Daten konnten nicht authentifiziert werden.");
    }
    return {};
}

} // namespace hortel
