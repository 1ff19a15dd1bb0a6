// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tests {

/// A program started by a test, with an environment of the test's making.
/// Killed and reaped on destruction if it is still running.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& environment);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Running();
    /// The exit code, once the program has ended within `limit`; a death by
    /// signal gives 128 + the signal's number.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit);

    /// This process's environment without the named variables, then `extra`.
    static std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra,
                                                    const std::vector<std::string>& dropped);

private:
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

} // namespace tests
