// SPDX-License-Identifier: GPL-3.0-or-later
// Each suite here expects a different Port library on the loader's path, and
// the loader reads that path once per process: CTest runs every suite in a
// process of its own, with the environment the suite needs.
#include "binding/Module1.h"
#include "binding/BindError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tests {
namespace {

using ::testing::HasSubstr;

const char* const kCom1 = "COM1,9600,N,8,1";
const char* const kCom2 = "COM2,9600,N,8,1";

std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The BindError that the given call raises, or a failure.
template <class Call> binding::BindError RaisedBy(Call call)
{
    try {
        call();
    } catch (const binding::BindError& error) {
        return error;
    }
    ADD_FAILURE() << "the call bound a Port library";
    return binding::BindError("");
}

// The message of the BindError that the given call raises, or a failure.
template <class Call> std::string BindErrorOf(Call call)
{
    return RaisedBy(call).what();
}

// Run with the simulated library on the loader's path, COM1 busy, and
// PORT_SIM_TRACE naming a file that the library writes its calls to.
TEST(Module1OnSimulatedLibrary, EveryRoutineReachesTheLibrary)
{
    const char* trace = std::getenv("PORT_SIM_TRACE");
    ASSERT_NE(trace, nullptr);
    std::ofstream(trace, std::ios::trunc).close(); // the library is not loaded yet
    binding::Module1 port;

    EXPECT_EQ(port.OPENCOM(kCom1), 0);
    ASSERT_NE(port.OPENERROR(), nullptr) << "the optional routine is bound with the others";
    EXPECT_THAT(port.OPENERROR(), HasSubstr("COM1"));
    EXPECT_NE(port.OPENCOM(kCom2), 0);
    EXPECT_STREQ(port.OPENERROR(), "");
    port.TXD(0);
    port.RTS(0);
    port.DTR(1);
    port.REALTIME(-1);
    port.TIMEINIT();
    EXPECT_LT(port.TIMEREAD(), 1000); // so that a gate always takes samples
    EXPECT_GE(port.TIMEREADNS(), 0) << "the optional fine clock is bound with the others";
    const binding::LineSample sample = port.CTS();
    binding::CtsCount count{};
    EXPECT_EQ(port.CTSCOUNT(&count), binding::kPortCounts)
        << "the optional routine is bound; the port counts";
    port.REALTIME(0);
    port.DTR(0);
    port.RTS(0);
    port.TXD(0);
    port.CLOSECOM();
    EXPECT_EQ(port.CTSCOUNT(&count), binding::kNoPortOpen);

    EXPECT_THAT(sample, ::testing::AnyOf(0, 1));
    std::vector<std::string> lines = ReadLines(trace);
    ASSERT_GE(lines.size(), 2u);
    // What a port that opens gives is the library's own business; only 0 means busy.
    EXPECT_THAT(lines[1], ::testing::StartsWith("OPENCOM COM2,9600,N,8,1 -> "));
    lines[1] = "OPENCOM COM2,9600,N,8,1";
    EXPECT_EQ(lines, (std::vector<std::string>{"OPENCOM COM1,9600,N,8,1 -> 0", "OPENCOM COM2,9600,N,8,1",
                                               "TXD 0", "RTS 0", "DTR 1", "REALTIME -1", "TIMEINIT",
                                               "REALTIME 0 cts=1", "DTR 0", "RTS 0", "TXD 0", "CLOSECOM"}));
}

// Run with no Port library anywhere on the loader's path.
TEST(Module1WithoutLibrary, FirstCallNamesTheFileAndTheLoadersReason)
{
    binding::Module1 port;

    const std::string message = BindErrorOf([&port] { port.OPENCOM(kCom2); });
    EXPECT_THAT(message, HasSubstr(binding::kLibraryFile));
    EXPECT_THAT(message, HasSubstr("cannot open shared object file"));
    // The loader's reason alone, for the program's own message around it.
    const std::string reason = RaisedBy([&port] { port.DTR(1); }).Reason();
    EXPECT_THAT(reason, HasSubstr("cannot open shared object file"));
    EXPECT_THAT(message, ::testing::EndsWith(": " + reason));
    EXPECT_THAT(reason, ::testing::Not(HasSubstr("cannot bind")));
    // Nothing was bound, so any routine tries again and fails the same way.
    EXPECT_EQ(BindErrorOf([&port] { port.CTS(); }), message);
}

// Run with a libport.so.1 that lacks REALTIME first on the loader's path.
TEST(Module1WithLibraryLackingARoutine, FirstCallNamesTheFileAndTheMissingRoutine)
{
    binding::Module1 port;

    const std::string message = BindErrorOf([&port] { port.OPENCOM(kCom2); });
    EXPECT_THAT(message, HasSubstr(binding::kLibraryFile));
    EXPECT_THAT(message, HasSubstr("undefined symbol: REALTIME"));
    EXPECT_THAT(RaisedBy([&port] { port.CTS(); }).Reason(), HasSubstr("undefined symbol: REALTIME"));
    EXPECT_EQ(BindErrorOf([&port] { port.TIMEREAD(); }), message);
}

// Run with a libport.so.1 that has the nine routines and no OPENERROR first
// on the loader's path, as the original platform library.
TEST(Module1WithoutReasonRoutine, BindsAndHasNoReasonToGive)
{
    binding::Module1 port;

    EXPECT_EQ(port.OPENCOM(kCom2), 0);
    EXPECT_EQ(port.OPENERROR(), nullptr);
    EXPECT_EQ(port.TIMEREADNS(), binding::kNoFineClock);
    port.REALTIME(-1);
    port.REALTIME(0);
    // Without CTSCOUNT the port cannot count: the gate samples, as ever.
    binding::CtsCount count{7, 8, 1, 9};
    EXPECT_EQ(port.CTSCOUNT(&count), binding::kPortSamples);
    EXPECT_EQ(count.opening, 7U) << "the count is left untouched";
    EXPECT_EQ(count.changes, 8U);
}

// Run with a libport.so.1 that has the nine routines and a CTSCOUNT giving a
// count of its own.
TEST(Module1WithCountRoutine, ForwardsTheLibrarysCount)
{
    binding::Module1 port;

    EXPECT_EQ(port.OPENERROR(), nullptr);
    binding::CtsCount count{};
    EXPECT_EQ(port.CTSCOUNT(&count), binding::kPortCounts);
    EXPECT_EQ(count.opening, 4242U);
    EXPECT_EQ(count.changes, 0xFFFFFFF0U);
    EXPECT_EQ(count.level, 1);
    EXPECT_EQ(count.at_ns, 1234567);
}

// Run with a libport.so.1 whose OPENERROR names the last OPENCOM's text.
TEST(Module1WithReasonRoutine, AsksTheLibraryAtEveryCall)
{
    binding::Module1 port;

    EXPECT_EQ(port.OPENCOM(kCom2), 0);
    ASSERT_NE(port.OPENERROR(), nullptr);
    EXPECT_STREQ(port.OPENERROR(), "refused: COM2,9600,N,8,1");
    EXPECT_EQ(port.OPENCOM(kCom1), 0);
    EXPECT_STREQ(port.OPENERROR(), "refused: COM1,9600,N,8,1");
}

} // namespace
} // namespace tests
