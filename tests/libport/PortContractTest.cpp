// SPDX-License-Identifier: GPL-3.0-or-later
// The behaviour both Port libraries promise, run against each: the serial
// library on emulated devices (COM1 = /dev/ttyUSB0, COM2 = /dev/ttyUSB1), the
// simulated one on its own signals. COM1's CTS is held high, COM2's low, so
// CTS tells which port (if any) the line routines act on.
#include "tests/libport/LoadedPort.h"
#include "tests/libport/OpenError.h"
#include "tests/support/EmulatedSerial.h"
#include "tests/support/UserLocale.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

namespace tests {
namespace {

// Each library under test gets a Backend, which names the shared library to load and can make a
// COM port busy in that library's own way. The fixture builds one per test through the factory it
// is given as its parameter.
class Backend {
public:
    virtual ~Backend() = default;
    virtual std::string libraryPath() const = 0;
    /// Makes COM<port> impossible to open, as a port another program holds.
    virtual void makeBusy(unsigned port) = 0;
};

class SerialBackend : public Backend {
public:
    // The devices are set up and their CTS levels fixed before SetUp loads the library. Index 0 is
    // COM1 and index 1 is COM2, the same port − 1 mapping makeBusy uses with devicePath.
    SerialBackend()
    {
        devices_.mapPorts();
        devices_.setCts(0, true);
        devices_.setCts(1, false);
    }
    // Closing the holding descriptor also drops its flock, so the next test finds the device free.
    ~SerialBackend() override
    {
        if (holder_ >= 0) {
            close(holder_);
        }
    }
    std::string libraryPath() const override { return PORT_SERIAL_LIBRARY; }
    void makeBusy(unsigned port) override
    {
        // A second descriptor on the same device, with an exclusive non-blocking flock, is what
        // the library must see as busy. An ASSERT failing here returns from makeBusy only, not
        // from the test that called it.
        holder_ = open(devices_.devicePath(port - 1).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(holder_, 0);
        ASSERT_EQ(flock(holder_, LOCK_EX | LOCK_NB), 0);
    }

private:
    EmulatedSerial devices_;
    // Stays -1 until makeBusy runs, so the destructor closes only a descriptor it really opened.
    int holder_ = -1;
};

class SimBackend : public Backend {
public:
    // This mirrors the serial backend: COM1's signal is high and COM2's is low. The busy and trace
    // variables are cleared so that a value left by the shell or an earlier test does not reach
    // the library loaded right after this.
    SimBackend()
    {
        setenv("PORT_SIM_HZ_COM1", "high", 1);
        setenv("PORT_SIM_HZ_COM2", "low", 1);
        unsetenv("PORT_SIM_BUSY");
        unsetenv("PORT_SIM_TRACE");
    }
    std::string libraryPath() const override { return PORT_SIM_LIBRARY; }
    void makeBusy(unsigned port) override
    {
        // Only one port can be busy at a time, because the variable holds a single name. For
        // example, makeBusy(2) sets it to "COM2".
        setenv("PORT_SIM_BUSY", ("COM" + std::to_string(port)).c_str(), 1);
    }
};

using BackendFactory = std::unique_ptr<Backend> (*)();

// The parameter is a factory function. SetUp builds the backend and then loads the library, and
// TearDown unloads it and checks that it is really gone. Every test therefore starts from a
// freshly loaded library, and the clock tests depend on that.
class PortContract : public testing::TestWithParam<BackendFactory> {
protected:
    void SetUp() override
    {
        // The backend must exist first, because its devices or environment have to be in place
        // when the library loads.
        backend_ = GetParam()();
        port_ = std::make_unique<LoadedPort>(backend_->libraryPath());
    }
    void TearDown() override
    {
        // Destroying the LoadedPort closes the library. The check afterwards catches a library
        // that stays resident and would carry its state into the next test.
        port_.reset();
        // Here backend_ is null only if the factory never returned.
        if (backend_) {
            EXPECT_FALSE(LoadedPort::isLoaded(backend_->libraryPath()))
                << "the library stays loaded after dlclose";
        }
    }

    std::unique_ptr<Backend> backend_;
    std::unique_ptr<LoadedPort> port_;
};

// The CTS answers trace the state: 0 with nothing open, 1 on COM1, still 1 after reopening COM1, 0
// once switched to COM2, and 1 again on COM1. That last 1 shows the switch released COM1. The
// second CLOSECOM, with nothing open, must do no harm.
TEST_P(PortContract, OpensReopensAndSwitchesPorts)
{
    EXPECT_EQ(port_->CTS(), 0) << "no port open yet";
    EXPECT_NE(port_->OPENCOM("COM1,9600,N,8,1"), 0);
    EXPECT_EQ(port_->CTS(), 1);
    EXPECT_NE(port_->OPENCOM("COM1,9600,N,8,1"), 0) << "its own open port must not look busy";
    EXPECT_EQ(port_->CTS(), 1) << "re-opening keeps the port open";
    EXPECT_NE(port_->OPENCOM("COM2,9600,N,8,1"), 0);
    EXPECT_EQ(port_->CTS(), 0) << "the line routines act on COM2 now";
    EXPECT_NE(port_->OPENCOM("COM1,9600,N,8,1"), 0) << "the port left by the switch is free again";
    EXPECT_EQ(port_->CTS(), 1);
    port_->CLOSECOM();
    EXPECT_EQ(port_->CTS(), 0);
    port_->CLOSECOM();
}

TEST_P(PortContract, BusyPortGivesZeroAndClosesThePreviousOne)
{
    // COM2 is held elsewhere before any opening, so the switch from COM1 must fail. If COM1 had
    // stayed open, CTS would still read 1 from its high line.
    backend_->makeBusy(2);
    ASSERT_NE(port_->OPENCOM("COM1,9600,N,8,1"), 0);
    EXPECT_EQ(port_->OPENCOM("COM2,9600,N,8,1"), 0);
    EXPECT_EQ(port_->CTS(), 0) << "no line routine may act on COM1 after switching away";
    EXPECT_NE(port_->OPENCOM("COM1,9600,N,8,1"), 0);
}

TEST_P(PortContract, MalformedTextsOpenNothing)
{
    // These texts cover missing and extra fields, a leading blank, port 0, a rate of 9601, a
    // negative rate, parity X, 4 and 9 data bits, 0 and 3 stop bits, and a name other than COM. A
    // null pointer is tried separately below.
    for (const char* text :
         {"", "COM1", "COM1,9600,N,8", "COM1,9600,N,8,1,", " COM1,9600,N,8,1", "COM0,9600,N,8,1",
          "COM1,9601,N,8,1", "COM1,-9600,N,8,1", "COM1,9600,X,8,1", "COM1,9600,N,4,1", "COM1,9600,N,9,1",
          "COM1,9600,N,8,0", "COM1,9600,N,8,3", "LPT1,9600,N,8,1"}) {
        EXPECT_EQ(port_->OPENCOM(text), 0) << '"' << text << '"';
        // A CTS of 0 after each text shows that no port was left open, not even partly.
        EXPECT_EQ(port_->CTS(), 0) << '"' << text << '"';
    }
    EXPECT_EQ(port_->OPENCOM(nullptr), 0);
}

TEST_P(PortContract, LineCallsWithNoPortOpenDoNothing)
{
    // Each line routine is driven both high and low while no port is open.
    for (std::int16_t level : {std::int16_t{1}, std::int16_t{0}}) {
        port_->DTR(level);
        port_->RTS(level);
        port_->TXD(level);
    }
    port_->CLOSECOM();
    EXPECT_EQ(port_->CTS(), 0);
    // The result must be exactly 1, a stricter check than the non-zero tests elsewhere.
    EXPECT_EQ(port_->OPENCOM("COM2,9600,N,8,1"), 1) << "the calls left nothing behind";
}

TEST_P(PortContract, ClockStartsNearZeroAndNeverGoesBack)
{
    // The bound of 1000 holds without TIMEINIT only because TearDown made sure the library was
    // loaded fresh for this test.
    EXPECT_LT(port_->TIMEREAD(), 1000) << "counts from the library's load before any TIMEINIT";
    port_->TIMEINIT();
    std::int32_t last = port_->TIMEREAD();
    EXPECT_GE(last, 0);
    EXPECT_LT(last, 1000);
    // A hundred thousand reads in a row must never decrease.
    for (int i = 0; i < 100000; ++i) {
        std::int32_t now = port_->TIMEREAD();
        ASSERT_GE(now, last);
        last = now;
    }
    port_->TIMEINIT();
    // Time only moves forward, so any reading at or below the last one proves that TIMEINIT reset
    // the count.
    EXPECT_LE(port_->TIMEREAD(), last) << "TIMEINIT restarts at zero";
}

TEST_P(PortContract, FineClockIsTheMillisecondClockFiner)
{
    // TIMEREADNS is a pointer that may be null, since the routine is optional, so a null value
    // stops the test here instead of crashing at the call.
    ASSERT_NE(port_->TIMEREADNS, nullptr) << "both libraries have the optional routine";
    port_->TIMEINIT();
    std::int64_t last = port_->TIMEREADNS();
    EXPECT_GE(last, 0);
    for (int i = 0; i < 100000; ++i) {
        // Two millisecond reads bracket each nanosecond read. For example, now = 2,345,678,901 ns
        // truncates to 2345, which must lie between before and after. This shows the fine clock is
        // the millisecond clock with more digits.
        const std::int32_t before = port_->TIMEREAD();
        const std::int64_t now = port_->TIMEREADNS();
        const std::int32_t after = port_->TIMEREAD();
        ASSERT_GE(now, last);
        ASSERT_LE(before, now / 1'000'000);
        ASSERT_LE(now / 1'000'000, after);
        last = now;
    }
    port_->TIMEINIT();
    EXPECT_LE(port_->TIMEREADNS(), last) << "TIMEINIT restarts it at zero";
}

// Policy and priority are compared together through the defaulted equality.
struct Scheduling {
    int policy = 0;
    int priority = 0;
    friend bool operator==(const Scheduling&, const Scheduling&) = default;
};

Scheduling presentScheduling()
{
    Scheduling now;
    sched_param param{};
    // This reads the calling thread's policy and priority, the ones REALTIME changes.
    pthread_getschedparam(pthread_self(), &now.policy, &param);
    now.priority = param.sched_priority;
    return now;
}

TEST_P(PortContract, RealtimeRaisesWhereAllowedAndRestoresExactly)
{
    Scheduling before = presentScheduling();
    // Where raising is allowed, the thread must be on SCHED_FIFO at its lowest priority. Where it
    // is not, nothing may change.
    port_->REALTIME(-1);
    Scheduling during = presentScheduling();
    Scheduling lowestFifo{SCHED_FIFO, sched_get_priority_min(SCHED_FIFO)};
    EXPECT_TRUE(during == lowestFifo || during == before) << "policy " << during.policy;
    // Raising twice and restoring once must bring back exactly the earlier policy and priority. A
    // second restore must change nothing.
    port_->REALTIME(-1);
    port_->REALTIME(0);
    EXPECT_EQ(presentScheduling(), before);
    port_->REALTIME(0);
    EXPECT_EQ(presentScheduling(), before);
}

TEST_P(PortContract, OpenErrorSaysWhyTheLastOpeningFailed)
{
    // OpenErrorOf reads the library's message about its last failed opening.
    EXPECT_EQ(OpenErrorOf(backend_->libraryPath()), "") << "nothing tried yet";
    backend_->makeBusy(2);
    ASSERT_EQ(port_->OPENCOM("COM2,9600,N,8,1"), 0);
    std::string busy = OpenErrorOf(backend_->libraryPath());
    EXPECT_NE(busy.find("COM2"), std::string::npos) << busy;
    // A successful opening must empty the message left by the busy COM2.
    ASSERT_NE(port_->OPENCOM("COM1,9600,N,8,1"), 0);
    EXPECT_EQ(OpenErrorOf(backend_->libraryPath()), "") << "an opening that works clears it";
    EXPECT_EQ(port_->OPENCOM("COM1;9600"), 0);
    // This exact text is the same one the C-locale case of OpenErrorFollowsTheUsersLanguage
    // expects.
    EXPECT_EQ(OpenErrorOf(backend_->libraryPath()),
              "Text „COM1;9600“ nepopisuje port; port se zadává jako „COM1,9600,N,8,1“ (port, rychlost, "
              "parita, datové bity, stop bity).");
}

// Whether a port counts is each library's own business; what it answers is not.
TEST_P(PortContract, CtsCountAnswersForTheOpenPortOnly)
{
    // These sentinels for opening, changes, level and at_ns show whether a call wrote into the
    // struct.
    const port_cts_count untouched{77, 88, 1, 99};
    auto isUntouched = [&untouched](const port_cts_count& c) {
        return c.opening == untouched.opening && c.changes == untouched.changes &&
               c.level == untouched.level && c.at_ns == untouched.at_ns;
    };
    port_cts_count count = untouched;
    EXPECT_EQ(port_->CTSCOUNT(&count), -1) << "no port open yet";
    EXPECT_TRUE(isUntouched(count));

    ASSERT_NE(port_->OPENCOM("COM1,9600,N,8,1"), 0);
    // Either answer is allowed. With 0 the struct must keep its sentinels, and with 1 it must be
    // filled in.
    const std::int16_t answer = port_->CTSCOUNT(&count);
    ASSERT_TRUE(answer == 0 || answer == 1) << answer;
    if (answer == 0) {
        EXPECT_TRUE(isUntouched(count)) << "a port that cannot count fills in nothing";
    } else {
        // COM1's line is steady high: nothing to count, and the level CTS reads.
        port_cts_count later{};
        // A second count into a zeroed struct must agree on opening and changes. at_ns may only
        // grow.
        ASSERT_EQ(port_->CTSCOUNT(&later), 1);
        EXPECT_EQ(later.opening, count.opening);
        EXPECT_EQ(later.changes, count.changes);
        EXPECT_EQ(later.level, 1);
        EXPECT_GE(later.at_ns, count.at_ns);
    }

    // A failed switch to the busy COM2 closes COM1, so the count once again has no port to answer
    // for.
    backend_->makeBusy(2);
    ASSERT_EQ(port_->OPENCOM("COM2,9600,N,8,1"), 0);
    count = untouched;
    EXPECT_EQ(port_->CTSCOUNT(&count), -1) << "a failed switch leaves no port open";
    EXPECT_TRUE(isUntouched(count));
    ASSERT_NE(port_->OPENCOM("COM1,9600,N,8,1"), 0);
    port_->CLOSECOM();
    EXPECT_EQ(port_->CTSCOUNT(&count), -1);
    EXPECT_TRUE(isUntouched(count));
}

/// Whether a text has any of the letters only Czech of the two languages uses.
bool HasCzechLetters(const std::string& text)
{
    // Each letter is a UTF-8 sequence searched for as a substring. Only lowercase letters are
    // listed, so a text whose only accented letters are capitals counts as not Czech.
    for (const char* letter : {"á", "č", "ď", "é", "ě", "í", "ň", "ó", "ř", "š", "ť", "ú", "ů", "ý", "ž"}) {
        if (text.find(letter) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST_P(PortContract, OpenErrorFollowsTheUsersLanguage)
{
    // COM2 is made busy once, before the loop, and stays busy for both locales.
    backend_->makeBusy(2);
    struct Case {
        const char* locale;
        bool czech;
        const char* malformed;
    };
    // The English locale gets English messages, while "C" gets the Czech ones, the same text the
    // earlier test expects.
    for (const Case& c :
         {Case{"en_US.UTF-8", false,
               "The text “COM1;9600” names no port; a port is given as “COM1,9600,N,8,1” (port, "
               "baud rate, parity, data bits, stop bits)."},
          Case{"C", true,
               "Text „COM1;9600“ nepopisuje port; port se zadává jako „COM1,9600,N,8,1“ (port, "
               "rychlost, parita, datové bity, stop bity)."}}) {
        SCOPED_TRACE(c.locale);
        // The locale object lives for one iteration of the loop only.
        UserLocale locale(c.locale);
        ASSERT_EQ(port_->OPENCOM("COM2,9600,N,8,1"), 0);
        const std::string busy = OpenErrorOf(backend_->libraryPath());
        EXPECT_NE(busy.find("COM2"), std::string::npos) << busy;
        // The busy message has no fixed text here. Its Czech letters alone tell which language it
        // is in.
        EXPECT_EQ(HasCzechLetters(busy), c.czech) << busy;
        EXPECT_EQ(port_->OPENCOM("COM1;9600"), 0);
        EXPECT_EQ(OpenErrorOf(backend_->libraryPath()), c.malformed);
    }
}

std::string backendName(const testing::TestParamInfo<BackendFactory>& info)
{
    // Index 0 is the serial factory, first in the Values list. Test names therefore end in /Serial
    // or /Simulated.
    return info.index == 0 ? "Serial" : "Simulated";
}

// Every test above runs twice, once with each library. The captureless lambdas convert to the
// BackendFactory function pointer.
INSTANTIATE_TEST_SUITE_P(BothLibraries, PortContract,
                         testing::Values(BackendFactory{[]() -> std::unique_ptr<Backend> {
                                             return std::make_unique<SerialBackend>();
                                         }},
                                         BackendFactory{[]() -> std::unique_ptr<Backend> {
                                             return std::make_unique<SimBackend>();
                                         }}),
                         backendName);

} // namespace
} // namespace tests
