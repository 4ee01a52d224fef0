#include "foundation/SecureBytes.h"

#include <cstring>

namespace hortel {

void secureWipe(QByteArray& bytes) noexcept {
    if (bytes.isDetached() && !bytes.isEmpty())
        explicit_bzero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

} // namespace hortel
