#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <vector>

namespace hortel::testing {

// A secret to search this process's memory for, held only masked: the search keeps no copy of it that it
// would then find. The caller wipes its own copy once this is made.
class MaskedSecret {
public:
    explicit MaskedSecret(QByteArrayView secret);

    qsizetype size() const { return qsizetype(masked_.size()); }
    // The first byte alone, to find where to look closer: no copy of the secret.
    unsigned char first() const { return masked_.front() ^ mask_.front(); }
    // Whether the bytes at `at`, at least size() of them, are the secret.
    bool isAt(const unsigned char* at) const;

private:
    std::vector<unsigned char> mask_;
    std::vector<unsigned char> masked_;
};

// Where the secret lies in memory.
struct MemoryFinding {
    quintptr address;
    // The mapping's line of /proc/self/maps, with its flags.
    QString mapping;
    // Its pages are locked in memory and left out of core dumps, as LockedBytes makes them (where mlock
    // works: AddressSanitizer makes it do nothing).
    bool lockedAndUndumped;
};

// Every copy of the secret in this process's readable memory, read through /proc/self/mem. AddressSanitizer's
// shadow is left out: it holds no bytes of the program. Freed blocks that AddressSanitizer keeps in quarantine
// are read too.
QList<MemoryFinding> findInProcessMemory(const MaskedSecret& secret);

} // namespace hortel::testing
