/*
 * Searches this process's readable memory for a secret without the search itself holding the
 * secret in clear. MaskedSecret stores the secret XORed with random bytes, and isAt compares by
 * XORing the candidate bytes with the same mask. findInProcessMemory lists mappings from
 * /proc/self/smaps, skips unreadable, read-only file-backed and sanitizer shadow mappings and its
 * own buffer, reads the rest through /proc/self/mem in chunks, and reports each match with its
 * mapping's line and whether that mapping counts as locked.
 */
#include "support/ProcessMemory.h"

#include "foundation/SecureRandom.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace hortel::testing {

namespace {

struct Mapping {
    quintptr begin = 0;
    quintptr end = 0;
    bool readable = false;
    // Read-only pages of a file hold what the file holds: no secret of the running program.
    bool fileContent = false;
    QString line;
    QStringList flags;
};

// /proc/self/smaps: each mapping's line with its VmFlags.
std::vector<Mapping> mappings() {
    std::vector<Mapping> found;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return found;
    const QList<QByteArray> lines = smaps.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("VmFlags:")) {
            // VmFlags closes each mapping's block in smaps, so it belongs to the mapping read
            // last.
            if (!found.empty())
                found.back().flags = QString::fromLatin1(line.mid(8)).split(u' ', Qt::SkipEmptyParts);
            continue;
        }
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        // Only header lines have a dash before the first space, as in "7f00-7f10 rw-p ..."; lines
        // like "Rss: 4 kB" are skipped.
        if (dash <= 0 || space <= dash)
            continue;
        bool beginOk = false;
        bool endOk = false;
        Mapping mapping;
        mapping.begin = line.left(dash).toULongLong(&beginOk, 16);
        mapping.end = line.mid(dash + 1, space - dash - 1).toULongLong(&endOk, 16);
        if (!beginOk || !endOk)
            continue;
        const QByteArray permissions = line.mid(space + 1, 4);
        mapping.readable = permissions.startsWith('r');
        // For example "r--p ... /usr/lib/x.so" is left out, while a writable mapping or an
        // anonymous one without a path is searched.
        mapping.fileContent = permissions.at(1) != 'w' && line.contains(" /");
        mapping.line = QString::fromLatin1(line);
        found.push_back(mapping);
    }
    return found;
}

// AddressSanitizer's shadow of the whole address space, which is no memory of the program.
bool isSanitizerShadow(const Mapping& mapping) {
#if defined(__SANITIZE_ADDRESS__)
    size_t scale = 0;
    size_t offset = 0;
    __asan_get_shadow_mapping(&scale, &offset);
    // The shadow of a 47-bit address space is that span shifted down by the scale: with scale 3 it
    // spans 2^44 bytes from offset.
    const quintptr shadowEnd = quintptr(offset) + ((quintptr(1) << 47) >> scale);
    return mapping.begin >= offset && mapping.end <= shadowEnd;
#else
    Q_UNUSED(mapping);
    return false;
#endif
}

// AddressSanitizer turns mlock into a call that does nothing, so there no page shows as locked.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool mlockLocks = false;
#else
constexpr bool mlockLocks = true;
#endif

} // namespace

MaskedSecret::MaskedSecret(QByteArrayView secret) : mask_(size_t(secret.size())), masked_(size_t(secret.size())) {
    // A fresh random mask per instance, so the stored bytes equal neither the secret nor those of
    // any earlier instance.
    fillRandom(mask_.data(), mask_.size());
    for (size_t i = 0; i < masked_.size(); ++i)
        masked_[i] = static_cast<unsigned char>(secret[qsizetype(i)]) ^ mask_[i];
}

bool MaskedSecret::isAt(const unsigned char* at) const {
    for (size_t i = 0; i < masked_.size(); ++i)
        if ((at[i] ^ mask_[i]) != masked_[i])
            return false;
    return true;
}

QList<MemoryFinding> findInProcessMemory(const MaskedSecret& secret) {
    QList<MemoryFinding> findings;
    const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    // An empty secret gives no findings.
    if (memory < 0 || secret.size() == 0)
        return findings;
    // The bytes read lie in pages of their own, which the search leaves out and wipes.
    constexpr size_t chunk = size_t(1) << 20;
    // Each read takes overlap bytes more so that a match straddling two chunks is still found: for
    // a 32-byte secret, 31 more.
    const size_t overlap = size_t(secret.size()) - 1;
    // A mapping of its own, so the search can recognise and skip it by address and wipe it
    // afterwards.
    void* const pages = ::mmap(nullptr, chunk + overlap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        ::close(memory);
        return findings;
    }
    auto* const buffer = static_cast<unsigned char*>(pages);
    const auto own = quintptr(pages);
    for (const Mapping& mapping : mappings()) {
        if (!mapping.readable || mapping.fileContent || isSanitizerShadow(mapping) ||
            (own >= mapping.begin && own < mapping.end))
            continue;
        // Locked means excluded from core dumps (dd) and mlocked (lo); under AddressSanitizer dd
        // alone counts, since mlock locks nothing there.
        const bool locked = mapping.flags.contains(u"dd") && (mapping.flags.contains(u"lo") || !mlockLocks);
        const QString described = mapping.line + QStringLiteral(" (") + mapping.flags.join(u' ') + u')';
        for (quintptr at = mapping.begin; at < mapping.end; at += chunk) {
            const size_t wanted = size_t(std::min<quintptr>(mapping.end - at, chunk + overlap));
            const ssize_t read = ::pread(memory, buffer, wanted, off_t(at));
            // Also skips failed reads, which return -1, and reads shorter than the secret.
            if (read < secret.size())
                continue;
            const unsigned char* const last = buffer + (read - secret.size());
            for (const unsigned char* candidate = buffer; candidate <= last; ++candidate) {
                // memchr jumps to the next occurrence of secret.first() no further than last,
                // before the full masked comparison.
                candidate = static_cast<const unsigned char*>(
                    std::memchr(candidate, secret.first(), size_t(last - candidate) + 1));
                if (!candidate)
                    break;
                if (secret.isAt(candidate))
                    findings.append(MemoryFinding{at + quintptr(candidate - buffer), described, locked});
            }
        }
    }
    // Clears the bytes read, which may include found secrets, before the pages are released.
    explicit_bzero(pages, chunk + overlap);
    ::munmap(pages, chunk + overlap);
    ::close(memory);
    return findings;
}

} // namespace hortel::testing
