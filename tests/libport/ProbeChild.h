// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tests {

/// libport_probe (PortProbe.cpp) as a child process on a Port library, asked
/// one command at a time. A child on the serial library sees the devices of
/// this process's testbed, and the handler here answers its ioctls: the
/// arrangement an end-to-end test of the program uses. It may also run as the
/// unprivileged user nobody, with an environment of its own.
class ProbeChild {
public:
    struct Options {
        std::optional<std::vector<std::string>> environment; ///< else this process's
        bool asNobody = false;
    };

    ProbeChild(const char* probe, const char* library) : ProbeChild(probe, library, Options{}) {}
    ProbeChild(const char* probe, const char* library, const Options& options);
    ~ProbeChild();
    ProbeChild(const ProbeChild&) = delete;
    ProbeChild& operator=(const ProbeChild&) = delete;

    /// Sends one command line and gives the answer's line ("<no answer>" when the child is gone).
    std::string ask(const std::string& command);

    pid_t pid() const { return pid_; }

    static constexpr uid_t nobody = 65534;

private:
    pid_t pid_ = -1;
    int status_ = 0;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
};

} // namespace tests
