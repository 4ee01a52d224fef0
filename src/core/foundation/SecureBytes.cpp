#include "foundation/SecureBytes.h"

#include <algorithm>
#include <cstring>

namespace hortel {
namespace {

thread_local WipeObserver* wipeObserver = nullptr;

// Small secrets grow a few times at most; large ones double.
constexpr qsizetype minimumGrowth = 256;

// Whether `capacity` bytes fit without QByteArray reallocating: storage of its own with that much room after
// its start.
bool fits(QByteArray& bytes, qsizetype capacity) {
    return bytes.isDetached() && capacity - bytes.size() <= bytes.data_ptr().freeSpaceAtEnd();
}

} // namespace

void secureWipe(QByteArray& bytes) noexcept {
    if (bytes.isDetached() && !bytes.isEmpty()) {
        explicit_bzero(bytes.data(), size_t(bytes.size()));
        if (wipeObserver)
            wipeObserver->see_(QByteArrayView(bytes));
    }
    bytes.clear();
}

void secureReserve(QByteArray& bytes, qsizetype capacity) {
    if (fits(bytes, capacity))
        return;
    QByteArray larger;
    larger.reserve(std::max(capacity, bytes.size()));
    larger.resize(bytes.size());
    if (!bytes.isEmpty())
        std::memcpy(larger.data(), bytes.constData(), size_t(bytes.size()));
    secureWipe(bytes);
    bytes = std::move(larger);
}

SecureBuffer& SecureBuffer::append(QByteArrayView bytes) {
    if (!bytes.isEmpty())
        std::memcpy(extend(bytes.size()), bytes.data(), size_t(bytes.size()));
    return *this;
}

char* SecureBuffer::extend(qsizetype count) {
    const qsizetype start = bytes_.size();
    const qsizetype needed = start + count;
    if (!fits(bytes_, needed))
        secureReserve(bytes_, std::max({needed, 2 * bytes_.capacity(), minimumGrowth}));
    [[maybe_unused]] const char* storage = bytes_.constData();
    bytes_.resize(needed);
    // Within the reserved room QByteArray never reallocates: a move here would leave an unwiped copy.
    Q_ASSERT(bytes_.constData() == storage);
    return bytes_.data() + start;
}

void SecureBuffer::truncate(qsizetype size) {
    if (size >= bytes_.size())
        return;
    explicit_bzero(bytes_.data() + size, size_t(bytes_.size() - size));
    bytes_.resize(size);
}

void SecureBuffer::clear() {
    truncate(0);
}

WipeObserver::WipeObserver(std::function<void(QByteArrayView)> see)
    : see_(std::move(see)), previous_(std::exchange(wipeObserver, this)) {}

WipeObserver::~WipeObserver() {
    wipeObserver = previous_;
}

} // namespace hortel
