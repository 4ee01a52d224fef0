/*
 * Simulates a tool that carries files between replica folders. waiting() recomputes, on every
 * call, each visible file that some other replica lacks. deliver() copies one such file through a
 * hidden temporary name and then renames it into place. deliverSome() and drain() shuffle those
 * copies with the shared random engine, so the seed decides the order. Names with a dot-led part
 * are never offered, so temporaries stay local.
 */
#include "core/folder-transport/FileSyncTool.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

namespace hortel::testing {

namespace {

// Every file below the folder that is not hidden, by its path relative to the folder.
QStringList visibleFiles(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        bool hidden = false;
        // A dot at the start of any path part hides the file, so everything under a hidden folder
        // is skipped too.
        for (const QString& part : relative.split(u'/'))
            hidden = hidden || part.startsWith(u'.');
        if (!hidden)
            found << relative;
    }
    // Sorting keeps the list, and so the seeded shuffles after it, independent of the file
    // system's listing order.
    found.sort();
    return found;
}

} // namespace

std::vector<FileSyncTool::Copy> FileSyncTool::waiting() const {
    std::vector<Copy> copies;
    for (int from = 0; from < replicas_.size(); ++from) {
        for (const QString& relative : visibleFiles(replicas_[from])) {
            for (int to = 0; to < replicas_.size(); ++to) {
                // With replicas 0 and 1 both holding a and replica 2 lacking it, this yields 0→2
                // and 1→2; deliver skips whichever comes second.
                if (to != from && !QFileInfo::exists(replicas_[to] + u'/' + relative))
                    copies.push_back({from, to, relative});
            }
        }
    }
    return copies;
}

void FileSyncTool::deliver(const Copy& copy) const {
    const QString target = replicas_[copy.to] + u'/' + copy.relative;
    if (QFileInfo::exists(target))
        return;
    const QFileInfo info(target);
    QDir().mkpath(info.absolutePath());
    QFile source(replicas_[copy.from] + u'/' + copy.relative);
    if (!source.open(QIODevice::ReadOnly))
        return;
    const QString temporary =
        info.absolutePath() + QStringLiteral("/.tool-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QFile out(temporary);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(source.readAll());
    out.close();
    // Never over a file that appeared meanwhile.
    if (!QFile::exists(target))
        QFile::rename(temporary, target);
    // After a rename this finds nothing; otherwise it discards the temporary.
    QFile::remove(temporary);
}

int FileSyncTool::deliverSome() {
    std::vector<Copy> copies = waiting();
    std::shuffle(copies.begin(), copies.end(), random_);
    int delivered = 0;
    for (const Copy& copy : copies) {
        // Each copy lands with chance one in three; the count includes copies deliver skipped.
        if (std::uniform_int_distribution<int>(0, 2)(random_) == 0) {
            deliver(copy);
            ++delivered;
        }
    }
    return delivered;
}

void FileSyncTool::drain() {
    // Lists again after each pass until nothing is missing anywhere.
    for (std::vector<Copy> copies = waiting(); !copies.empty(); copies = waiting()) {
        std::shuffle(copies.begin(), copies.end(), random_);
        for (const Copy& copy : copies)
            deliver(copy);
    }
}

} // namespace hortel::testing
