// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/libport/ProbeChild.h"

#include <fcntl.h>
#include <grp.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tests {

// Both pipes are made O_CLOEXEC so no stray ends reach the probe. dup2 clears that flag on the new
// descriptors 0 and 1, so those survive execve.
ProbeChild::ProbeChild(const char* probe, const char* library, const Options& options)
{
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    // Everything the child needs is made before fork: after it, in a
    // process with threads, only plain system calls are safe.
    std::vector<std::string> environment;
    if (options.environment) {
        environment = *options.environment;
    } else {
        for (char** variable = environ; *variable != nullptr; ++variable) {
            environment.emplace_back(*variable);
        }
    }
    // envp points into the strings of environment, which fork copies, so they remain valid in the
    // child up to execve.
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(probe), const_cast<char*>(library), nullptr};
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork");
    }
    if (pid_ == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        // Groups are dropped before the gid and the gid before the uid, because once the uid is
        // nobody the other two can no longer be changed. Exit status 126 tells this failure apart
        // from the 127 of a failed exec.
        if (options.asNobody && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) {
            _exit(126);
        }
        execve(probe, argv, envp.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    in_ = fdopen(toChild[1], "w");
    out_ = fdopen(fromChild[0], "r");
}

// Closing in_ ends the probe's stdin, so its read loop stops and it exits. Without that, waitpid
// would wait for ever.
ProbeChild::~ProbeChild()
{
    fclose(in_);
    fclose(out_);
    waitpid(pid_, &status_, 0);
}

std::string ProbeChild::ask(const std::string& command)
{
    std::fputs((command + "\n").c_str(), in_);
    std::fflush(in_);
    // At most 4095 characters are read; a longer answer leaves its rest in out_, where the next
    // ask would read it.
    char answer[4096] = {};
    if (std::fgets(answer, sizeof answer, out_) == nullptr) {
        return "<no answer>";
    }
    std::string text(answer);
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

} // namespace tests
