// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/e2e/ChildProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

// Starts a program with posix_spawn under an environment the caller builds, usually with
// EnvironmentWith, and follows it until it ends. Running polls waitpid without blocking and keeps
// the exit code once the child is reaped. Later calls therefore answer from that stored code, and
// waitpid is never called again on a pid already reaped. WaitForExit polls Running every 20 ms
// until its limit. The destructor kills a child still running and waits up to five seconds to reap
// it. environ, the process's own environment, is what EnvironmentWith starts from.
extern char** environ;

namespace tests {
namespace {

std::string NameOf(const std::string& assignment)
{
    return assignment.substr(0, assignment.find('='));
}

int ExitCodeOf(int status)
{
    // A death by signal maps past 128: SIGKILL, signal 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& environment)
{
    std::vector<char*> envp;
    for (const std::string& assignment : environment) {
        // The arrays only point into the caller's strings, which outlive the spawn call.
        envp.push_back(const_cast<char*>(assignment.c_str()));
    }
    envp.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
    // posix_spawn takes the path as given, without searching PATH, and the program gets only its
    // own name as argument.
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
        throw std::runtime_error("cannot start " + program);
    }
}

ChildProcess::~ChildProcess()
{
    if (Running()) {
        kill(pid_, SIGKILL);
        WaitForExit(std::chrono::seconds(5));
    }
}

bool ChildProcess::Running()
{
    if (exitCode_) {
        return false;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exitCode_ = ExitCodeOf(status);
        return false;
    }
    return true;
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return exitCode_;
}

std::vector<std::string> ChildProcess::EnvironmentWith(const std::vector<std::string>& extra,
                                                       const std::vector<std::string>& dropped)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string assignment(*entry);
        const std::string name = NameOf(assignment);
        // A variable named in extra replaces the inherited one. With extra {"PATH=/x"}, the
        // inherited PATH is skipped and PATH=/x is appended at the end.
        const bool overridden = std::any_of(extra.begin(), extra.end(),
                                            [&name](const std::string& e) { return NameOf(e) == name; });
        if (!overridden && std::find(dropped.begin(), dropped.end(), name) == dropped.end()) {
            environment.push_back(assignment);
        }
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

} // namespace tests
