// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace libport::sim {

/// The call trace: one line per call, each a single write(2) on an O_APPEND
/// descriptor, so every line is on disk even when the program ends with _exit
/// and lines from several processes never interleave.
///
/// The file may be a FIFO that another program reads. It is opened without
/// blocking: with no reader yet it cannot be opened (and is tried again at
/// the next line), and a full FIFO loses the line rather than hold up the
/// caller. A reader that leaves makes the write fail, not the program die:
/// SIGPIPE is held back for the calling thread during that one write only.
class Trace {
public:
    Trace() = default;
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    /// Appends the line to the file at path (nothing for an empty path); the
    /// file is reopened whenever the path changes or its reader has left.
    /// False when it cannot be opened or the line cannot be written.
    bool append(const std::string& path, std::string_view line);

private:
    bool open(const std::string& path);
    bool write(const std::string& whole);
    void close();

    int fd_ = -1;
    bool mayRaiseSigpipe_ = false;
    std::string path_;
};

} // namespace libport::sim
