// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/SaveTarget.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <utility>

namespace ui::history {
namespace {

// The suffix the save dialog adds to a name typed without one; Of strips it to look for the node
// the user meant.
constexpr QStringView kAddedSuffix = u".csv";

SaveTarget::Kind KindOf(mode_t mode)
{
    if (S_ISREG(mode)) {
        return SaveTarget::Kind::RegularFile;
    }
    if (S_ISDIR(mode)) {
        return SaveTarget::Kind::Folder;
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return SaveTarget::Kind::Device;
    }
    if (S_ISFIFO(mode)) {
        return SaveTarget::Kind::Fifo;
    }
    if (S_ISSOCK(mode)) {
        return SaveTarget::Kind::Socket;
    }
    return SaveTarget::Kind::Unknown;
}

/// The file a chain of links ends at, or nothing where it ends at nothing.
QString LinkEnd(const QByteArray& path)
{
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.constData(), nullptr),
                                                               &std::free);
    return resolved ? QFile::decodeName(resolved.get()) : QString();
}

/// What is at `path` itself, a link followed to its end.
std::pair<SaveTarget::Kind, QString> Look(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat entry {};
    // lstat looks at the entry itself, so a link is told apart before it is followed; only ENOENT
    // means the path is free, and any other failure, such as denied permission, is Unknown.
    if (lstat(encoded.constData(), &entry) != 0) {
        return {errno == ENOENT ? SaveTarget::Kind::NewFile : SaveTarget::Kind::Unknown, path};
    }
    if (!S_ISLNK(entry.st_mode)) {
        return {KindOf(entry.st_mode), path};
    }
    // stat follows the whole chain; ENOENT here means the chain ends at nothing, and that target
    // is refused, not created.
    if (stat(encoded.constData(), &entry) != 0) {
        return {errno == ENOENT ? SaveTarget::Kind::LinkToNothing : SaveTarget::Kind::Unknown, path};
    }
    // The kind comes from the chain's end, and so does the path written, so the link itself stays
    // in place.
    const QString end = LinkEnd(encoded);
    if (end.isEmpty()) {
        return {SaveTarget::Kind::Unknown, path};
    }
    return {KindOf(entry.st_mode), end};
}

bool IsNode(SaveTarget::Kind kind)
{
    return kind == SaveTarget::Kind::Device || kind == SaveTarget::Kind::Fifo ||
           kind == SaveTarget::Kind::Socket;
}

} // namespace

SaveTarget::SaveTarget(Kind kind, QString writePath, QString named)
    : kind_(kind), writePath_(std::move(writePath)), named_(std::move(named))
{
}

SaveTarget SaveTarget::Of(const QString& chosen)
{
    auto [kind, writePath] = Look(chosen);
    if (kind == Kind::NewFile && chosen.endsWith(kAddedSuffix)) {
        const QString typed = chosen.chopped(kAddedSuffix.size());
        // For example, "/dev/null.csv" is NewFile, but "/dev/null" is a Device, so the target
        // becomes that device, with no write path.
        if (const Kind beside = Look(typed).first; IsNode(beside)) {
            return SaveTarget(beside, QString(), typed);
        }
    }
    // Refused kinds carry an empty write path, so there is nothing to write to by mistake.
    const bool writable = kind == Kind::NewFile || kind == Kind::RegularFile;
    return SaveTarget(kind, writable ? writePath : QString(), chosen);
}

bool SaveTarget::HoldsRegularFileOrNothing(const QString& path)
{
    struct stat entry {};
    // lstat, so a link here is neither a regular file nor nothing and gives false; an error other
    // than ENOENT also gives false.
    if (lstat(QFile::encodeName(path).constData(), &entry) != 0) {
        return errno == ENOENT;
    }
    return S_ISREG(entry.st_mode);
}

} // namespace ui::history
