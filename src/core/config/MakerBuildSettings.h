#pragma once

#include <QString>

// Values that belong to the maker and are fixed when the system is built (CMake cache values).
namespace hortel::maker {

// Two lower-case reverse-DNS labels, e.g. "de.morvane".
QString reverseDnsPrefix();
// Ten upper-case letters or digits.
QString teamIdentifier();
QString productPage();
QString contactPage();
// Default identifier of the isolated demonstration; ends in ".diduvovav".
QString demoIdentifier();

} // namespace hortel::maker
