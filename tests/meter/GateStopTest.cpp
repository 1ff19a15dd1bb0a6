// SPDX-License-Identifier: GPL-3.0-or-later
// The real sampling gate on the simulated library, its process stopped
// (SIGSTOP) for 0.95 s as its gate begins: the reading must be marked. The
// gate runs in a child process, so that the stop does not stop the test.
#include "binding/Module1.h"
#include "meter/FrequencyGate.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tests {
namespace {

using namespace std::chrono_literals;

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe()
    {
        int ends[2];
        if (pipe(ends) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
    ~Pipe()
    {
        close(read);
        close(write);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};

/// In the child: one gate on COM1; a byte down the pipe once it has taken
/// its first sample, then "count marked".
[[noreturn]] void RunGate(int toParent)
{
    binding::Module1 port;
    port.OPENCOM("COM1,9600,N,8,1");
    meter::FrequencyGate gate(port);
    bool told = false;
    const std::int32_t count = gate.Measure([&] {
                                       if (!told) {
                                           told = write(toParent, "g", 1) == 1;
                                       }
                                   })
                                   .hz;
    const std::string result = std::to_string(count) + " " + (gate.LastReading().mark.marked ? "1 " : "0 ") +
                               gate.LastReading().mark.note;
    const bool sent = write(toParent, result.c_str(), result.size()) == static_cast<ssize_t>(result.size());
    std::_Exit(sent ? EXIT_SUCCESS : EXIT_FAILURE);
}

class StoppedGate : public ::testing::TestWithParam<const char*> {};

TEST_P(StoppedGate, IsMarked)
{
    const int hz = std::atoi(GetParam());
    setenv("PORT_SIM_HZ_COM1", GetParam(), 1);
    Pipe fromChild;
    ASSERT_GE(fromChild.read, 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RunGate(fromChild.write);
    }
    close(fromChild.write);
    fromChild.write = -1;
    char begun = 0;
    ASSERT_EQ(read(fromChild.read, &begun, 1), 1) << "the child's gate did not begin";
    kill(child, SIGSTOP);
    std::this_thread::sleep_for(950ms);
    kill(child, SIGCONT);
    char text[512] = {};
    const ssize_t got = read(fromChild.read, text, sizeof text - 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EXIT_SUCCESS);
    ASSERT_GT(got, 0);

    int count = -1;
    int marked = -1;
    ASSERT_EQ(std::sscanf(text, "%d %d", &count, &marked), 2) << text;
    EXPECT_LT(count, hz / 2) << "the stop took most of the gate: " << text;
    EXPECT_EQ(marked, 1) << text;
}

INSTANTIATE_TEST_SUITE_P(Simulated, StoppedGate, ::testing::Values("50", "1000"),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                             return std::string(row.param) + "Hz";
                         });

} // namespace
} // namespace tests
