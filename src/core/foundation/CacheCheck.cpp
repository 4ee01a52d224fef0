/*
 * Holds the two out-of-line parts of the cache check: the fatal stop, and the text by which two
 * thrown errors are compared.
 */
#include "foundation/CacheCheck.h"

#include <QtGlobal>

#include <typeinfo>

namespace hortel::cachecheck {

void mismatch(const char* cache) {
    qFatal("Cache check failed: %s differs from a fresh computation", cache);
}

namespace detail {

std::string describe(const std::exception_ptr& error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        // typeid on the caught reference gives the dynamic type, so errors with equal messages but
        // different types do not agree.
        return std::string(typeid(thrown).name()) + ": " + thrown.what();
    } catch (...) {
        return "an error of another kind";
    }
}

} // namespace detail
} // namespace hortel::cachecheck
