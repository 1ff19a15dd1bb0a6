// SPDX-License-Identifier: GPL-3.0-or-later
// Both Port libraries report some problems once on stderr. When stderr is a
// pipe whose reader has gone (a log viewer closed, a shell pipeline ended),
// that report must be lost, not end the program in the middle of an opening
// with the port's outputs left as they were.
#include "tests/libport/LoadedPort.h"
#include "tests/libport/SigpipeState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace tests {
namespace {

namespace fs = std::filesystem;

/// stderr is the write end of a pipe with no reader while this lives.
class ReaderlessStderr {
public:
    ReaderlessStderr()
    {
        int ends[2] = {-1, -1};
        if (pipe(ends) != 0) {
            return;
        }
        close(ends[0]);
        saved_ = dup(STDERR_FILENO);
        dup2(ends[1], STDERR_FILENO);
        close(ends[1]);
    }
    ~ReaderlessStderr()
    {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    ReaderlessStderr(const ReaderlessStderr&) = delete;
    ReaderlessStderr& operator=(const ReaderlessStderr&) = delete;
    bool ready() const { return saved_ >= 0; }

private:
    int saved_ = -1;
};

std::string readFile(const fs::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Case {
    const char* name;
    const char* library;
    /// Sets up what the library reports at its first opening.
    void (*provoke)(const fs::path& scratch);
};

const Case kCases[] = {
    {"SimulatedMalformedVariable", PORT_SIM_LIBRARY,
     [](const fs::path& scratch) {
         setenv("PORT_SIM_HZ_COM2", "fast", 1);
         setenv("PORT_SIM_TRACE", (scratch / "trace").c_str(), 1);
     }},
    {"SerialMappingFileProblem", PORT_SERIAL_LIBRARY,
     [](const fs::path& scratch) {
         fs::create_directories(scratch / "plostera");
         std::ofstream(scratch / "plostera" / "ports.conf") << "COM2 /dev/forgot-the-equals\n";
         setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);
     }},
};

class ReportWithoutReader : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        for (const char* variable :
             {"PORT_SIM_HZ_COM2", "PORT_SIM_TRACE", "PORT_SIM_REALTIME", "XDG_CONFIG_HOME"}) {
            unsetenv(variable);
        }
        fs::create_directories(scratch_);
        ASSERT_TRUE(SigpipeState::present().defaultAction) << "SIGPIPE would end the test at its default";
    }
    void TearDown() override
    {
        for (const char* variable : {"PORT_SIM_HZ_COM2", "PORT_SIM_TRACE", "XDG_CONFIG_HOME"}) {
            unsetenv(variable);
        }
        fs::remove_all(scratch_);
    }

    const fs::path scratch_ = fs::path(testing::TempDir()) / ("libport_report_" + std::to_string(getpid()));
};

TEST_P(ReportWithoutReader, IsLostAndTheOpeningAndReleaseGoOn)
{
    const Case& c = GetParam();
    c.provoke(scratch_);
    LoadedPort port(c.library);
    {
        ReaderlessStderr stderrWithoutReader;
        ASSERT_TRUE(stderrWithoutReader.ready());
        // At its default SIGPIPE would end this process inside the opening.
        port.OPENCOM("COM2,9600,N,8,1");
        port.DTR(0);
        port.RTS(0);
        port.TXD(0);
        port.CLOSECOM();
    }
    const SigpipeState after = SigpipeState::present();
    EXPECT_TRUE(after.defaultAction);
    EXPECT_FALSE(after.blocked) << "the thread's mask is left as it was";
    EXPECT_FALSE(after.pending) << "a SIGPIPE waits to end the program";
    if (fs::exists(scratch_ / "trace")) {
        EXPECT_EQ(readFile(scratch_ / "trace"),
                  "OPENCOM COM2,9600,N,8,1 -> 1\nDTR 0\nRTS 0\nTXD 0\nCLOSECOM\n");
    }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, ReportWithoutReader, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

} // namespace
} // namespace tests
