// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace ui::history {

/// Where a save of the record may write: regular files only.
///
/// A path chosen in the save dialog may name a device, a FIFO, a socket or a
/// folder, or a symbolic link to one; the atomic replace (a new file renamed
/// over the old) would put a regular file in the place of the node, and
/// report success. A link is followed to the file it leads to, which is then
/// written (the link stays); one that leads to nothing is refused.
///
/// The dialog adds ".csv" to a name typed without a suffix: "/dev/null"
/// comes back as "/dev/null.csv", a new file beside the device. A chosen
/// "NAME.csv" that does not exist, beside a NAME that is a device, FIFO or
/// socket, is taken for that node and refused too.
class SaveTarget {
public:
    enum class Kind {
        NewFile,       ///< nothing there yet: writable
        RegularFile,   ///< a regular file, or a link to one: writable
        Folder,        ///< refused
        Device,        ///< a character or block device: refused
        Fifo,          ///< refused
        Socket,        ///< refused
        LinkToNothing, ///< a symbolic link whose target does not exist: refused
        Unknown,       ///< cannot be looked at (permissions, a loop of links): refused
    };

    /// What is at `chosen`, as the save dialog returned it.
    static SaveTarget Of(const QString& chosen);

    /// True where nothing is at `path` or a regular file is (a link is not
    /// followed): asked again just before the replace, which must never
    /// remove anything else.
    static bool HoldsRegularFileOrNothing(const QString& path);

    Kind What() const { return kind_; }
    bool Writable() const { return kind_ == Kind::NewFile || kind_ == Kind::RegularFile; }
    /// The file to write: the chosen path, or the file its links lead to.
    const QString& WritePath() const { return writePath_; }
    /// The path the refusal names: the chosen one, or the node beside it
    /// that the user meant.
    const QString& Named() const { return named_; }

private:
    SaveTarget(Kind kind, QString writePath, QString named);

    Kind kind_;
    QString writePath_;
    QString named_;
};

} // namespace ui::history
