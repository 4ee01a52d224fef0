/*
 * Returns the maker's values fixed at build time, each taken from a string macro defined when the
 * system is built.
 */
#include "config/MakerBuildSettings.h"

namespace hortel::maker {

QString reverseDnsPrefix() {
    return QStringLiteral(HORTEL_MAKER_PREFIX);
}
QString teamIdentifier() {
    return QStringLiteral(HORTEL_MAKER_TEAM);
}
QString productPage() {
    return QStringLiteral(HORTEL_PRODUCT_PAGE);
}
QString contactPage() {
    return QStringLiteral(HORTEL_CONTACT_PAGE);
}
QString demoIdentifier() {
    return QStringLiteral(HORTEL_DEMO_IDENTIFIER);
}

} // namespace hortel::maker
