#include "FuzzCheck.h"

#include "files/PlatformFileError.h"
#include "files/VaultBookmarkAccess.h"

using namespace hortel;
using fuzz::require;

// Stored bookmark bytes: only the file error may leave the reader, and what resolves is an absolute path.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const QString path = VaultBookmarkAccess::resolveBookmark(fuzz::bytesOf(data, size));
        require(path.startsWith(u'/'), "a resolved bookmark is an absolute path");
    } catch (const PlatformFileError&) {
    }
    return 0;
}
