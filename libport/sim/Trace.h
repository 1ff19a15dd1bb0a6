// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace libport::sim {

/// The call trace: one line per call, each a single write(2) on an O_APPEND
/// descriptor, so every line is on disk even when the program ends with _exit
/// and lines from several processes never interleave. A line is in the file
/// whole or not at all: one that a full file system takes only in part is cut
/// off again, so the next line does not run on from its remains.
///
/// The file may be a FIFO that another program reads. It is opened without
/// blocking: with no reader yet it cannot be opened (and is tried again at
/// the next line), and a full FIFO loses the line rather than hold up the
/// caller. A reader that leaves makes the write fail, not the program die:
/// SIGPIPE is held back for the calling thread during that one write only.
class Trace {
public:
    /// Why a line is not in the trace.
    struct Fault {
        enum class Kind { CannotOpen, LineLost };
        Kind kind;
        int error; ///< errno
    };

    Trace() = default;
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    /// Appends the line to the file at path (nothing for an empty path); the
    /// file is reopened whenever the path changes or its reader has left.
    std::optional<Fault> Append(const std::string& path, std::string_view line);

private:
    bool Open(const std::string& path);
    std::optional<Fault> Write(const std::string& whole);
    std::optional<Fault> FinishShortWrite(const std::string& whole, std::size_t written);
    void Close();

    int fd_ = -1;
    bool regularFile_ = false;
    std::string path_;
};

} // namespace libport::sim
