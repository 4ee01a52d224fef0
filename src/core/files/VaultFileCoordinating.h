#pragma once

#include <QByteArray>
#include <QFlags>
#include <QString>

#include <functional>

namespace hortel {

// Lets processes that share a file take turns reading and writing it. The accessor is handed the path at
// which it must act, which need not be the one asked for; it runs at most once, before the call returns.
class VaultFileCoordinating {
public:
    enum class ReadingOption : unsigned {
        withoutChanges = 1,
    };
    Q_DECLARE_FLAGS(ReadingOptions, ReadingOption)

    using ReadingAccessor = std::function<QByteArray(const QString& path)>;
    using WritingAccessor = std::function<void(const QString& path)>;

    virtual ~VaultFileCoordinating() = default;

    // Returns the accessor's bytes; the accessor's error reaches the caller unchanged.
    virtual QByteArray reading(const QString& path, ReadingOptions options, const ReadingAccessor& accessor) = 0;
    virtual void writing(const QString& path, const WritingAccessor& accessor) = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(VaultFileCoordinating::ReadingOptions)

} // namespace hortel
