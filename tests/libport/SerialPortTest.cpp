// The serial Port library on emulated devices: COM1 = /dev/ttyUSB0 and
// COM2 = /dev/ttyUSB1, ptys whose modem lines an ioctl handler plays.
#include "tests/libport/LoadedPort.h"
#include "tests/support/EmulatedSerial.h"

#include <gtest/gtest.h>

#include <libserialport.h>

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the library last asked libserialport to set. A pty cannot hold 5-7
// data bits or parity (the kernel forces 8N), so those are judged here.
struct RequestedSettings {
    int baud = 0;
    int bits = 0;
    sp_parity parity = SP_PARITY_INVALID;
    int stopBits = 0;
    sp_xonxoff xonXoff = SP_XONXOFF_INVALID;
    sp_cts cts = SP_CTS_INVALID;
};
std::optional<RequestedSettings> lastRequest;

} // namespace

// Exported from the test executable, this takes the place of libserialport's
// sp_set_config for the loaded library, records the request and passes it on.
extern "C" __attribute__((visibility("default"))) sp_return sp_set_config(sp_port* port,
                                                                          const sp_port_config* config)
{
    RequestedSettings request;
    sp_get_config_baudrate(config, &request.baud);
    sp_get_config_bits(config, &request.bits);
    sp_get_config_parity(config, &request.parity);
    sp_get_config_stopbits(config, &request.stopBits);
    sp_get_config_xon_xoff(config, &request.xonXoff);
    sp_get_config_cts(config, &request.cts);
    lastRequest = request;
    using SetConfig = sp_return (*)(sp_port*, const sp_port_config*);
    auto real = reinterpret_cast<SetConfig>(dlsym(RTLD_NEXT, "sp_set_config"));
    return real(port, config);
}

namespace tests {
namespace {

class SerialLibrary : public testing::Test {
protected:
    void SetUp() override
    {
        devices_.mapPorts();
        lastRequest.reset();
    }

    EmulatedSerial devices_;
    LoadedPort port_{PORT_SERIAL_LIBRARY};
};

TEST_F(SerialLibrary, Opens9600EightNoneOneWithoutFlowControl)
{
    ASSERT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 1);
    termios pty = devices_.settings(0);
    EXPECT_EQ(cfgetospeed(&pty), B9600);
    EXPECT_EQ(cfgetispeed(&pty), B9600);
    EXPECT_EQ(pty.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(pty.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0U);
    EXPECT_EQ(pty.c_iflag & (IXON | IXOFF), 0U);
    EXPECT_NE(pty.c_cflag & CREAD, 0U);
}

TEST_F(SerialLibrary, AsksForTheTextsSettings)
{
    struct Case {
        const char* text;
        int baud;
        int bits;
        sp_parity parity;
        int stopBits;
    };
    for (const Case& c : {Case{"COM1,9600,N,8,1", 9600, 8, SP_PARITY_NONE, 1},
                          Case{"COM1,4800,E,7,2", 4800, 7, SP_PARITY_EVEN, 2},
                          Case{"COM2,1200,O,5,1", 1200, 5, SP_PARITY_ODD, 1},
                          Case{"COM2,115200,N,6,2", 115200, 6, SP_PARITY_NONE, 2}}) {
        lastRequest.reset();
        port_.CLOSECOM();
        ASSERT_EQ(port_.OPENCOM(c.text), 1) << c.text;
        ASSERT_TRUE(lastRequest.has_value()) << c.text;
        EXPECT_EQ(lastRequest->baud, c.baud) << c.text;
        EXPECT_EQ(lastRequest->bits, c.bits) << c.text;
        EXPECT_EQ(lastRequest->parity, c.parity) << c.text;
        EXPECT_EQ(lastRequest->stopBits, c.stopBits) << c.text;
        EXPECT_EQ(lastRequest->xonXoff, SP_XONXOFF_DISABLED) << c.text;
        EXPECT_EQ(lastRequest->cts, SP_CTS_IGNORE) << c.text;
    }
}

TEST_F(SerialLibrary, ReopeningWithOtherSettingsAppliesThem)
{
    ASSERT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 1);
    lastRequest.reset();
    ASSERT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 1);
    EXPECT_FALSE(lastRequest.has_value()) << "the same text leaves the port as it is";
    ASSERT_EQ(port_.OPENCOM("COM1,19200,N,8,1"), 1);
    termios pty = devices_.settings(0);
    EXPECT_EQ(cfgetospeed(&pty), B19200);
}

TEST_F(SerialLibrary, LinesFollowEachRoutine)
{
    ASSERT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 1);
    struct Step {
        void (*LoadedPort::*routine)(std::int16_t);
        std::int16_t level;
        bool dtr, rts, brk;
    };
    for (const Step& s :
         {Step{&LoadedPort::DTR, 1, true, false, false}, Step{&LoadedPort::RTS, 1, true, true, false},
          Step{&LoadedPort::TXD, 1, true, true, true}, Step{&LoadedPort::RTS, 0, true, false, true},
          Step{&LoadedPort::TXD, 0, true, false, false}, Step{&LoadedPort::DTR, 0, false, false, false},
          Step{&LoadedPort::RTS, 1, false, true, false}}) {
        (port_.*s.routine)(s.level);
        EXPECT_EQ(devices_.dtr(0), s.dtr);
        EXPECT_EQ(devices_.rts(0), s.rts);
        EXPECT_EQ(devices_.breakOn(0), s.brk);
    }
    EXPECT_FALSE(devices_.dtr(1) || devices_.rts(1) || devices_.breakOn(1)) << "COM2 was never touched";
}

TEST_F(SerialLibrary, LinesOfAClosedPortStayAlone)
{
    ASSERT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 1);
    port_.DTR(1);
    port_.CLOSECOM();
    port_.DTR(0);
    port_.TXD(1);
    EXPECT_TRUE(devices_.dtr(0));
    EXPECT_FALSE(devices_.breakOn(0));
}

TEST_F(SerialLibrary, CtsFollowsTheLineWithOneReadPerCall)
{
    ASSERT_EQ(port_.OPENCOM("COM2,9600,N,8,1"), 1);
    long readsBefore = devices_.ctsReads(1);
    for (bool level : {true, false, false, true, false, true, true}) {
        devices_.setCts(1, level);
        EXPECT_EQ(port_.CTS(), level ? 1 : 0);
    }
    EXPECT_EQ(devices_.ctsReads(1) - readsBefore, 7) << "CTS must cost exactly one TIOCMGET";
}

TEST_F(SerialLibrary, PortLockedByAnotherHolderGivesZero)
{
    int holder = open(devices_.devicePath(0).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 0);
    EXPECT_FALSE(lastRequest.has_value()) << "a held port must not be reconfigured";
    flock(holder, LOCK_UN);
    ASSERT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 1);
    EXPECT_NE(flock(holder, LOCK_EX | LOCK_NB), 0) << "the library holds the lock while the port is open";
    port_.CLOSECOM();
    EXPECT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0) << "closing releases it";
    close(holder);
}

TEST_F(SerialLibrary, MissingDeviceGivesZero)
{
    setenv("PORT_COM2", "/dev/ttyUSB9", 1);
    EXPECT_EQ(port_.OPENCOM("COM2,9600,N,8,1"), 0);
}

TEST_F(SerialLibrary, DeviceThatStopsAnsweringReadsCtsZero)
{
    ASSERT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 1);
    devices_.setCts(0, true);
    ASSERT_EQ(port_.CTS(), 1);
    devices_.setAnswering(0, false);
    EXPECT_EQ(port_.CTS(), 0);
    port_.DTR(1);
    port_.TXD(1);
    EXPECT_EQ(port_.CTS(), 0);
    devices_.setAnswering(0, true);
    EXPECT_EQ(port_.CTS(), 1);
    port_.CLOSECOM();
}

TEST_F(SerialLibrary, ClearsHardwareFlowControlLeftByAnotherProgram)
{
    termios left = devices_.settings(0);
    left.c_cflag |= CRTSCTS;
    devices_.setSettings(0, left);
    ASSERT_NE(devices_.settings(0).c_cflag & CRTSCTS, 0U) << "the pty keeps CRTSCTS";
    ASSERT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 1);
    EXPECT_EQ(devices_.settings(0).c_cflag & CRTSCTS, 0U);
    port_.RTS(1);
    EXPECT_TRUE(devices_.rts(0));
    port_.RTS(0);
    EXPECT_FALSE(devices_.rts(0));
}

// A child process on the library sees the devices of this test's testbed, and
// the handler here answers its ioctls: the arrangement an end-to-end test of
// the program uses.
class Child {
public:
    explicit Child(const char* probe, const char* library)
    {
        int toChild[2];
        int fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        char* argv[] = {const_cast<char*>(probe), const_cast<char*>(library), nullptr};
        int failed = posix_spawn(&pid_, probe, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        if (failed != 0)
            throw std::runtime_error("posix_spawn");
        in_ = fdopen(toChild[1], "w");
        out_ = fdopen(fromChild[0], "r");
    }
    ~Child()
    {
        fclose(in_);
        fclose(out_);
        waitpid(pid_, &status_, 0);
    }
    std::string ask(const std::string& command)
    {
        std::fputs((command + "\n").c_str(), in_);
        std::fflush(in_);
        char answer[64] = {};
        if (std::fgets(answer, sizeof answer, out_) == nullptr)
            return "<no answer>";
        std::string text(answer);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
};

TEST_F(SerialLibrary, ChildProcessUsesTheEmulatedDevices)
{
    Child child(PORT_PROBE, PORT_SERIAL_LIBRARY);
    ASSERT_EQ(child.ask("OPENCOM COM1,9600,N,8,1"), "1");
    EXPECT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 0) << "the child holds COM1";
    EXPECT_EQ(child.ask("DTR 1"), "ok");
    EXPECT_TRUE(devices_.dtr(0));
    EXPECT_EQ(child.ask("TXD 1"), "ok");
    EXPECT_TRUE(devices_.breakOn(0));
    devices_.setCts(0, true);
    EXPECT_EQ(child.ask("CTS"), "1");
    devices_.setCts(0, false);
    EXPECT_EQ(child.ask("CTS"), "0");
    // A square wave from the fixture's own thread reaches the child too.
    devices_.driveCts(0, 5);
    EXPECT_NE(child.ask("CTSWAIT 1"), "<no answer>");
    EXPECT_NE(child.ask("CTSWAIT 0"), "<no answer>");
    devices_.stopCts();
    EXPECT_EQ(child.ask("CLOSECOM"), "ok");
    EXPECT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 1) << "the child released COM1";
}

} // namespace
} // namespace tests
