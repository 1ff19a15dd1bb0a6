#pragma once

#include <string>
#include <string_view>

namespace libport::sim {

/// The call trace: one line per call, each a single write(2) on an O_APPEND
/// descriptor, so every line is on disk even when the program ends with _exit
/// and lines from several processes never interleave.
class Trace {
public:
    Trace() = default;
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    /// Appends the line to the file at path (nothing for an empty path); the
    /// file is reopened whenever the path changes. False when it cannot be opened.
    bool append(const std::string& path, std::string_view line);

private:
    void close();

    int fd_ = -1;
    std::string path_;
};

} // namespace libport::sim
