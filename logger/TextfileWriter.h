// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace logger {

/// Keeps a file that another program reads at any moment (node_exporter's
/// textfile collector) whole: each text is written beside it, under the
/// name with ".tmp." and six random characters added, and renamed over it,
/// so that a reader finds the previous text or the new one, never a part.
/// The file is readable by all, whatever the umask, for a collector that
/// runs as another user.
///
/// The file beside is made afresh each time, exclusively (O_EXCL): in a
/// folder that others write too, a link placed at its name is never followed
/// and a FIFO never opened (nor waited on), whatever stands there.
class TextfileWriter {
public:
    explicit TextfileWriter(std::string path);

    /// Replaces the file's text; on failure returns the reason (the path and
    /// the system's words) and leaves the file as it was, else "".
    std::string Write(std::string_view text) const;

    const std::string& Path() const { return path_; }
    /// The beginning of the names the text is written under before its rename.
    std::string TemporaryPath() const { return path_ + ".tmp"; }

private:
    std::string path_;
};

} // namespace logger
