#pragma once

#include <QString>
#include <QStringList>

#include <random>
#include <vector>

namespace hortel::testing {

// A stand-in for the tool that keeps one synchronisation folder in step between machines: each machine has a
// replica, and files reach the other replicas late and in any order. Each copy lands whole (written to a hidden
// temporary name, then renamed), as such tools do; a name that exists at the destination is left as it is.
class FileSyncTool {
public:
    FileSyncTool(QStringList replicas, std::mt19937& random) : replicas_(std::move(replicas)), random_(random) {}

    // Delivers a random part of what is waiting, in random order. Returns how many copies landed.
    int deliverSome();
    // Delivers until every replica holds every file.
    void drain();

private:
    struct Copy {
        int from;
        int to;
        QString relative;
    };
    std::vector<Copy> waiting() const;
    void deliver(const Copy& copy) const;

    QStringList replicas_;
    std::mt19937& random_;
};

} // namespace hortel::testing
