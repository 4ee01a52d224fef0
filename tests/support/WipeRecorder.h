#pragma once

#include "foundation/SecureBytes.h"

#include <QByteArrayView>
#include <QList>

#include <algorithm>

namespace hortel::testing {

// Records every block secureWipe releases on this thread while it lives: where it was, how long, and whether it
// was all zeros by then.
class WipeRecorder {
public:
    struct Block {
        const char* data;
        qsizetype size;
        bool zeroed;
    };

    WipeRecorder()
        : observer_([this](QByteArrayView block) {
              blocks.append(Block{block.data(), block.size(),
                                  std::all_of(block.begin(), block.end(), [](char c) { return c == 0; })});
          }) {}

    // A zeroed block at `data` holding at least `size` bytes.
    bool sawWiped(const char* data, qsizetype size) const {
        return std::any_of(blocks.cbegin(), blocks.cend(),
                           [&](const Block& b) { return b.data == data && b.size >= size && b.zeroed; });
    }
    bool sawWipedOfSize(qsizetype size) const {
        return std::any_of(blocks.cbegin(), blocks.cend(), [&](const Block& b) { return b.size == size && b.zeroed; });
    }
    bool allZeroed() const {
        return std::all_of(blocks.cbegin(), blocks.cend(), [](const Block& b) { return b.zeroed; });
    }
    qsizetype largest() const {
        qsizetype size = 0;
        for (const Block& block : blocks)
            size = std::max(size, block.size);
        return size;
    }

    QList<Block> blocks;

private:
    WipeObserver observer_;
};

} // namespace hortel::testing
