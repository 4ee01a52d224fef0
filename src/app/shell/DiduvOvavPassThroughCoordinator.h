#pragma once

#include "files/VaultFileCoordinating.h"

namespace hortel {

// Memory files need no coordination: the accessor runs on the path asked for, and its error passes through.
class DiduvOvavPassThroughCoordinator final : public VaultFileCoordinating {
public:
    QByteArray reading(const QString& path, ReadingOptions, const ReadingAccessor& accessor) override {
        return accessor(path);
    }
    void writing(const QString& path, const WritingAccessor& accessor) override { accessor(path); }
};

} // namespace hortel
