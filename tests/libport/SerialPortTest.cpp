// SPDX-License-Identifier: GPL-3.0-or-later
// The serial Port library on emulated devices: COM1 = /dev/ttyUSB0 and
// COM2 = /dev/ttyUSB1, ptys whose modem lines an ioctl handler plays.
#include "tests/libport/LoadedPort.h"
#include "tests/libport/OpenError.h"
#include "tests/libport/ProbeChild.h"
#include "tests/support/EmulatedSerial.h"
#include "tests/support/UserLocale.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libserialport.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <optional>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// What the library last asked libserialport to set. A pty cannot hold 5-7
// data bits or parity (the kernel forces 8N), so those are judged here.
struct RequestedSettings {
    // Each field keeps its default (zero or the INVALID enumerator) when the matching
    // libserialport getter does not fill it in.
    int baud = 0;
    int bits = 0;
    sp_parity parity = SP_PARITY_INVALID;
    int stopBits = 0;
    sp_xonxoff xonXoff = SP_XONXOFF_INVALID;
    sp_cts cts = SP_CTS_INVALID;
};
// Empty until the wrapper below runs. SetUp and the tests reset it before an opening, so
// has_value() tells whether that opening reconfigured the port at all.
std::optional<RequestedSettings> lastRequest;

} // namespace

// Exported from the test executable, this takes the place of libserialport's
// sp_set_config for the loaded library, records the request and passes it on.
extern "C" __attribute__((visibility("default"))) sp_return sp_set_config(sp_port* port,
                                                                          const sp_port_config* config)
{
    // The request is read back through libserialport's own getters, so the record holds what the
    // library put into the config it passes.
    RequestedSettings request;
    sp_get_config_baudrate(config, &request.baud);
    sp_get_config_bits(config, &request.bits);
    sp_get_config_parity(config, &request.parity);
    sp_get_config_stopbits(config, &request.stopBits);
    sp_get_config_xon_xoff(config, &request.xonXoff);
    sp_get_config_cts(config, &request.cts);
    // Recorded before the real call, so a request counts as made even if the real sp_set_config
    // then fails.
    lastRequest = request;
    using SetConfig = sp_return (*)(sp_port*, const sp_port_config*);
    // RTLD_NEXT finds the next sp_set_config after this executable in symbol lookup order, which
    // is libserialport's own. It is looked up again on every call.
    auto real = reinterpret_cast<SetConfig>(dlsym(RTLD_NEXT, "sp_set_config"));
    return real(port, config);
}

namespace tests {
namespace {

// The pty behind an emulated device's node (the node is a link to it).
std::string DeviceNameOfPty(const std::string& device)
{
    // readlink does not add a terminator, so the returned length decides the string. A target
    // longer than 255 bytes is cut short.
    char target[256] = {};
    ssize_t length = readlink(device.c_str(), target, sizeof target - 1);
    // A negative result means the node is not a link or does not exist, and the throw fails the
    // calling test with the path.
    if (length <= 0) {
        throw std::runtime_error("not an emulated device: " + device);
    }
    return std::string(target, static_cast<std::size_t>(length));
}

// 0 when the user nobody can open the tty, else the errno that refused it.
int UnprivilegedOpenError(const std::string& tty)
{
    // The child reports through this pipe. O_CLOEXEC keeps both ends out of any program a later
    // test starts.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    pid_t pid = fork();
    if (pid == 0) {
        int error = 0;
        // Supplementary groups go first, then the group, then the user, because after setuid the
        // process could no longer change its groups. -1 marks that the privileges could not be
        // dropped, and it cannot be mistaken for an errno, which is always positive.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
            error = -1;
        } else {
            // Straight to the kernel: umockdev's preload would look for the
            // name in the testbed, whose folder nobody may not enter.
            auto fd = syscall(SYS_openat, AT_FDCWD, tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            // The descriptor is not closed here because the child exits at once.
            error = fd >= 0 ? 0 : errno;
        }
        // _exit skips the atexit handlers and stream flushes the child shares with the test
        // process through fork.
        [[maybe_unused]] auto written = write(report[1], &error, sizeof error);
        _exit(0);
    }
    // Closing the parent's write end lets read return at end of file if the child dies before
    // writing; error then stays -2.
    close(report[1]);
    int error = -2;
    [[maybe_unused]] auto got = read(report[0], &error, sizeof error);
    close(report[0]);
    // Reaping the child keeps it from lingering as a zombie across tests.
    waitpid(pid, nullptr, 0);
    return error;
}

// The default EmulatedSerial is used here: index 0 is COM1 (/dev/ttyUSB0) and index 1 is COM2.
class SerialLibrary : public testing::Test {
protected:
    void SetUp() override
    {
        // The ports are mapped again and the recorded request is cleared, so no test sees an
        // earlier test's sp_set_config.
        devices_.mapPorts();
        lastRequest.reset();
    }

    EmulatedSerial devices_;
    // Declared after devices_, so the library is loaded once the emulation exists and is destroyed
    // before it.
    LoadedPort port_{PORT_SERIAL_LIBRARY};
};

TEST_F(SerialLibrary, Opens9600EightNoneOneWithoutFlowControl)
{
    ASSERT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 1);
    termios pty = devices_.settings(0);
    EXPECT_EQ(cfgetospeed(&pty), B9600);
    EXPECT_EQ(cfgetispeed(&pty), B9600);
    // CS8 alone in the size bits; 9600 must also hold in both directions, and CREAD must be set or
    // the port would receive nothing.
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
        // On the first pass nothing is open yet. Later passes close the previous case's port, so
        // each case is a first opening and must send its full settings.
        port_.CLOSECOM();
        ASSERT_EQ(port_.OPENCOM(c.text), 1) << c.text;
        ASSERT_TRUE(lastRequest.has_value()) << c.text;
        EXPECT_EQ(lastRequest->baud, c.baud) << c.text;
        EXPECT_EQ(lastRequest->bits, c.bits) << c.text;
        EXPECT_EQ(lastRequest->parity, c.parity) << c.text;
        EXPECT_EQ(lastRequest->stopBits, c.stopBits) << c.text;
        // Whatever the text says, software flow control is disabled and CTS is ignored in every
        // request.
        EXPECT_EQ(lastRequest->xonXoff, SP_XONXOFF_DISABLED) << c.text;
        EXPECT_EQ(lastRequest->cts, SP_CTS_IGNORE) << c.text;
    }
}

TEST_F(SerialLibrary, ReopeningWithOtherSettingsAppliesThem)
{
    ASSERT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 1);
    lastRequest.reset();
    // Reopening with the identical text must not call sp_set_config; only the changed speed in the
    // next opening is applied, and the pty's termios shows it.
    ASSERT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 1);
    EXPECT_FALSE(lastRequest.has_value()) << "the same text leaves the port as it is";
    ASSERT_EQ(port_.OPENCOM("COM1,19200,N,8,1"), 1);
    termios pty = devices_.settings(0);
    EXPECT_EQ(cfgetospeed(&pty), B19200);
}

TEST_F(SerialLibrary, LinesFollowEachRoutine)
{
    ASSERT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 1);
    // Each step calls one routine through a pointer to member and gives the expected DTR, RTS and
    // break state afterwards. This shows that each line keeps its value while the other routines
    // run.
    struct Step {
        void (*LoadedPort::*routine)(std::int16_t);
        std::int16_t level;
        bool dtr, rts, brk;
    };
    // Trace: DTR on; RTS on beside it; TXD 1 starts a break; RTS off leaves the break; TXD 0 ends
    // it; DTR off; RTS on alone.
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
    // After CLOSECOM the calls must not reach the device. DTR stays high as it was left, because
    // closing did not lower it here, and TXD 1 starts no break.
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
    // Repeated levels (false, false and true, true) mean CTS cannot be served from a remembered
    // value, and seven calls must add exactly seven reads.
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
    // LOCK_NB makes the attempt fail at once rather than wait. The holder's lock alone must make
    // OPENCOM answer 0 before any settings are sent.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 0);
    EXPECT_FALSE(lastRequest.has_value()) << "a held port must not be reconfigured";
    flock(holder, LOCK_UN);
    ASSERT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 1);
    // While the library has the port open, its own lock now refuses the holder's attempt.
    EXPECT_NE(flock(holder, LOCK_EX | LOCK_NB), 0) << "the library holds the lock while the port is open";
    port_.CLOSECOM();
    EXPECT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0) << "closing releases it";
    close(holder);
}

TEST_F(SerialLibrary, MissingDeviceGivesZero)
{
    // The variable takes precedence over the default mapping and points COM2 at a node that does
    // not exist.
    setenv("PORT_COM2", "/dev/ttyUSB9", 1);
    EXPECT_EQ(port_.OPENCOM("COM2,9600,N,8,1"), 0);
}

TEST_F(SerialLibrary, DeviceThatStopsAnsweringReadsCtsZero)
{
    ASSERT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 1);
    devices_.setCts(0, true);
    ASSERT_EQ(port_.CTS(), 1);
    // While the device does not answer, CTS reads 0 and the line routines must return without
    // effect. Once it answers again, CTS reads 1 without a new opening, so the port was not given
    // up.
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
    // The pty keeps CRTSCTS as another program would leave it, and the assertion confirms the
    // precondition the test relies on.
    devices_.setSettings(0, left);
    ASSERT_NE(devices_.settings(0).c_cflag & CRTSCTS, 0U) << "the pty keeps CRTSCTS";
    ASSERT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 1);
    EXPECT_EQ(devices_.settings(0).c_cflag & CRTSCTS, 0U);
    // With hardware flow control cleared, RTS follows the routine instead of being driven by the
    // line discipline.
    port_.RTS(1);
    EXPECT_TRUE(devices_.rts(0));
    port_.RTS(0);
    EXPECT_FALSE(devices_.rts(0));
}

TEST_F(SerialLibrary, ChildProcessUsesTheEmulatedDevices)
{
    ProbeChild child(PORT_PROBE, PORT_SERIAL_LIBRARY);
    ASSERT_EQ(child.ask("OPENCOM COM1,9600,N,8,1"), "1");
    // The child's lock on COM1 is seen across processes, so the test process's own opening is
    // refused.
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
    // Only that CTSWAIT answered is checked, not which value it answered with.
    EXPECT_NE(child.ask("CTSWAIT 1"), "<no answer>");
    EXPECT_NE(child.ask("CTSWAIT 0"), "<no answer>");
    devices_.stopCts();
    EXPECT_EQ(child.ask("CLOSECOM"), "ok");
    // The child's CLOSECOM released its lock, so the same text now opens in this process.
    EXPECT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 1) << "the child released COM1";
}

using ::testing::AllOf;
using ::testing::HasSubstr;

// The name udev gives an adapter is a link; libserialport refuses links, the
// library must not. And two names of one device are one port.
TEST_F(SerialLibrary, StableNameOpensAndReadsTheAdapter)
{
    // COM1 goes through the stable link and COM2 through the device node, so both names reach one
    // device.
    setenv("PORT_COM1", devices_.stableName(0).c_str(), 1);
    setenv("PORT_COM2", devices_.devicePath(0).c_str(), 1);
    ASSERT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 1) << OpenErrorOf(PORT_SERIAL_LIBRARY);
    for (bool level : {true, false, true}) {
        devices_.setCts(0, level);
        EXPECT_EQ(port_.CTS(), level ? 1 : 0);
    }
    port_.DTR(1);
    EXPECT_TRUE(devices_.dtr(0));
    termios pty = devices_.settings(0);
    EXPECT_EQ(cfgetospeed(&pty), B9600);
    // Opening COM2 must recognise the device that is already open: DTR stays high because the port
    // was neither closed nor reopened.
    EXPECT_EQ(port_.OPENCOM("COM2,9600,N,8,1"), 1) << "the device's own name is the port already open";
    EXPECT_TRUE(devices_.dtr(0)) << "and it was not closed and opened again";
    EXPECT_EQ(port_.CTS(), 1);
    port_.CLOSECOM();
    EXPECT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 1) << "nothing of the first opening holds it";
}

// Another program holds COM1 with settings of its own. Whichever way it
// keeps the port (a flock, the exclusive flag, or both), a refused opening
// leaves everything as it was: its settings, its exclusive flag, and so the
// port closed to programs that do not run as root.
TEST_F(SerialLibrary, RefusedOpeningLeavesTheHoldersPortAlone)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root: the library's opening must pass the open() a root program passes";
    }
    std::string pty = DeviceNameOfPty(devices_.devicePath(0));
    // Mode 0666 lets nobody pass the permission check, so only the exclusive flag can refuse the
    // open.
    ASSERT_EQ(chmod(pty.c_str(), 0666), 0) << "so that nobody meets only the exclusive flag";
    struct Holder {
        const char* name;
        bool flock;
        bool exclusive;
    };
    for (const Holder& h : {Holder{"flock and TIOCEXCL", true, true}, Holder{"TIOCEXCL only", false, true},
                            Holder{"flock only", true, false}}) {
        SCOPED_TRACE(h.name);
        int holder = open(devices_.devicePath(0).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        // The holder's own settings are canonical mode with echo, HUPCL off and 1200 Bd. They are
        // read back after setting, so the comparison uses what the tty actually kept.
        termios own{};
        ASSERT_EQ(tcgetattr(holder, &own), 0);
        own.c_lflag |= ICANON | ECHO;
        own.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
        cfsetspeed(&own, B1200);
        ASSERT_EQ(tcsetattr(holder, TCSANOW, &own), 0);
        ASSERT_EQ(tcgetattr(holder, &own), 0);
        if (h.flock) {
            ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
        }
        if (h.exclusive) {
            ASSERT_EQ(ioctl(holder, TIOCEXCL), 0);
        }

        lastRequest.reset();
        EXPECT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 0);
        // "používá jiný program" is the reason for a held device; the same text appears in the
        // refusal cases further down.
        EXPECT_THAT(OpenErrorOf(PORT_SERIAL_LIBRARY), HasSubstr("používá jiný program"));
        EXPECT_FALSE(lastRequest.has_value()) << "the held port was not reconfigured";

        termios after{};
        ASSERT_EQ(tcgetattr(holder, &after), 0);
        EXPECT_EQ(after.c_lflag, own.c_lflag) << "canonical mode and echo";
        EXPECT_EQ(after.c_iflag, own.c_iflag);
        EXPECT_EQ(after.c_oflag, own.c_oflag);
        EXPECT_EQ(after.c_cflag, own.c_cflag) << "HUPCL off, 1200 Bd";
        EXPECT_EQ(0, std::memcmp(after.c_cc, own.c_cc, sizeof own.c_cc));
        int exclusive = -1;
        // TIOCGEXCL reads the exclusive flag, so a refused opening must neither set it nor clear
        // it.
        ASSERT_EQ(ioctl(holder, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive != 0, h.exclusive);
        // Nobody's open meets EBUSY only when the holder set TIOCEXCL; otherwise the 0666 mode
        // lets it in.
        EXPECT_EQ(UnprivilegedOpenError(pty), h.exclusive ? EBUSY : 0);
        // The flag is the tty's and outlives the holder's descriptor here (the
        // testbed keeps the pty open): the holder takes back what it set.
        ioctl(holder, TIOCNXCL);
        close(holder);
    }
    // After every holder has cleared its flag and closed, nobody can open the pty, so no refused
    // opening left the flag set.
    EXPECT_EQ(UnprivilegedOpenError(pty), 0) << "nothing of the refused openings stays on the port";
}

// Each way an opening fails, told in the reason beneath the box, in the
// user's language.
TEST_F(SerialLibrary, ReasonForEachRefusal)
{
    // The folder name includes the PID, so parallel runs do not share the plain file.
    std::string scratch = testing::TempDir() + "libport_reason_" + std::to_string(getpid());
    std::filesystem::create_directories(scratch);
    std::string regularFile = scratch + "/notes.txt";
    std::ofstream(regularFile) << "not a port\n";
    int holder = open(devices_.devicePath(1).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // This holder keeps COM2's real device locked for the last case until the locale loop ends.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    struct Case {
        std::string device;
        std::vector<std::string> czech;
        std::vector<std::string> english;
    };
    const std::string stable = devices_.stableName(0);
    // The listing must show ttyUSB0 with its description and stable name in parentheses.
    const std::string listed = "/dev/ttyUSB0 – FTDI FT232R USB UART (" + stable + ")";
    const std::vector<Case> cases = {
        {"/dev/ttyUSB9",
         {"/dev/ttyUSB9 (COM2 podle proměnné PORT_COM2) neexistuje", "Sériové porty v počítači", listed,
          "/dev/ttyUSB1 – FTDI", "PORT_COM2=" + stable, "„COM2 = " + stable + "“"},
         {"The device /dev/ttyUSB9 (COM2 mapped by the variable PORT_COM2) does not exist.",
          "Serial ports of this computer:", listed, "/dev/ttyUSB1 – FTDI",
          "To map the port, set PORT_COM2=" + stable + " or write the line “COM2 = " + stable + "” in "}},
        {"/dev/null",
         {"/dev/null (COM2 podle proměnné PORT_COM2) není sériový port"},
         {"/dev/null (COM2 mapped by the variable PORT_COM2) is not a serial port."}},
        {regularFile,
         {regularFile + " (COM2 podle proměnné PORT_COM2) není sériový port"},
         {regularFile + " (COM2 mapped by the variable PORT_COM2) is not a serial port but a plain file."}},
        {devices_.devicePath(1),
         {"Zařízení /dev/ttyUSB1 (COM2 podle", "používá jiný program"},
         {"Another program is using the device /dev/ttyUSB1 (COM2 mapped by the variable PORT_COM2)."}},
    };
    // Under "C" the Czech parts are expected and under en_US.UTF-8 the English ones. Each case
    // maps COM2 through PORT_COM2, so every reason names that variable.
    for (const char* locale : {"C", "en_US.UTF-8"}) {
        UserLocale language(locale);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(locale) + ": " + c.device);
            setenv("PORT_COM2", c.device.c_str(), 1);
            ASSERT_EQ(port_.OPENCOM("COM2,9600,N,8,1"), 0);
            std::string reason = OpenErrorOf(PORT_SERIAL_LIBRARY);
            for (const std::string& part : std::string(locale) == "C" ? c.czech : c.english) {
                EXPECT_THAT(reason, HasSubstr(part));
            }
        }
    }
    // Closing the holder frees COM2. The following successful COM1 opening must clear the stored
    // reason, and a text with parity X is refused as not describing a port.
    close(holder);
    EXPECT_EQ(port_.OPENCOM("COM2,9600,N,8,1"), 1) << "free once its holder lets go";
    ASSERT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 1);
    EXPECT_EQ(OpenErrorOf(PORT_SERIAL_LIBRARY), "") << "an opening that works leaves nothing to report";
    EXPECT_EQ(port_.OPENCOM("COM1,9600,X,8,1"), 0);
    EXPECT_THAT(OpenErrorOf(PORT_SERIAL_LIBRARY), HasSubstr("„COM1,9600,X,8,1“ nepopisuje port"));
    std::filesystem::remove_all(scratch);
}

// A device the user may not open: a node of the group dialout, opened by
// nobody, who is not in it.
TEST_F(SerialLibrary, ReasonForADeviceTheUserMayNotOpenNamesTheGroup)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a device node and to run a child as nobody";
    }
    group* dialout = getgrnam("dialout");
    if (dialout == nullptr) {
        GTEST_SKIP() << "no group dialout here";
    }
    // The folder is outside the testbed and mode 0755, so nobody can reach the node. Only the
    // node's own mode and group refuse the open.
    std::string scratch = "/tmp/libport_access_" + std::to_string(getpid());
    std::filesystem::create_directories(scratch);
    chmod(scratch.c_str(), 0755);
    std::string node = scratch + "/ttyUSB7";
    // The same device as /dev/null, which nothing can harm.
    if (mknod(node.c_str(), S_IFCHR | 0660, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make a device node here";
    }
    // Owner root, group dialout and mode 0660 leave nobody, who is outside that group, without
    // access, so the opening fails for permission alone.
    ASSERT_EQ(chown(node.c_str(), 0, dialout->gr_gid), 0);
    // Outside the testbed: nobody cannot enter its folder, and needs none of it.
    ProbeChild child(
        PORT_PROBE, PORT_SERIAL_LIBRARY,
        ProbeChild::Options{std::vector<std::string>{"PORT_COM1=" + node, "PORT_COM2=/nonexistent/com2",
                                                     "ASAN_OPTIONS=detect_leaks=0"},
                            true});
    EXPECT_EQ(child.ask("OPENCOM COM1,9600,N,8,1"), "0");
    EXPECT_THAT(child.ask("OPENERROR"),
                AllOf(HasSubstr("K zařízení " + node + " (COM1 podle proměnné PORT_COM1) nemáte přístup"),
                      HasSubstr("Přidejte se do skupiny dialout (sudo adduser $USER dialout)")));
    std::filesystem::remove_all(scratch);
}

// An adapter pulled out and plugged in again: the line calls fail, the
// library says the device went away, and the next opening of that port opens
// the new device instead of answering from the dead one.
TEST_F(SerialLibrary, UnpluggedAndPluggedInAgain)
{
    setenv("PORT_COM1", devices_.stableName(0).c_str(), 1);
    ASSERT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 1);
    devices_.setCts(0, true);
    ASSERT_EQ(port_.CTS(), 1);

    // After the unplug, CTS reads 0 and the stored reason says the device stopped answering,
    // although no opening was attempted.
    devices_.unplug(0);
    EXPECT_EQ(port_.CTS(), 0);
    const std::string wentAway = "přestalo odpovídat";
    EXPECT_THAT(OpenErrorOf(PORT_SERIAL_LIBRARY), HasSubstr(wentAway));
    devices_.replug(0);
    devices_.setCts(0, true);
    // The descriptor opened before the unplug stays dead even after the replug, so the old port
    // answers 0.
    EXPECT_EQ(port_.CTS(), 0) << "the old descriptor stays dead";
    // Unlike a reopening of a live port, the same text here must open the new device; CTS, DTR and
    // an empty reason confirm it.
    ASSERT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 1);
    EXPECT_EQ(port_.CTS(), 1) << "the port was opened afresh";
    port_.DTR(1);
    EXPECT_TRUE(devices_.dtr(0));
    EXPECT_EQ(OpenErrorOf(PORT_SERIAL_LIBRARY), "");

    // With the device gone again, DTR fails and the opening is refused with both reasons: that the
    // device stopped answering and that it does not exist.
    devices_.unplug(0);
    port_.DTR(0);
    EXPECT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 0) << "still unplugged";
    EXPECT_THAT(OpenErrorOf(PORT_SERIAL_LIBRARY), AllOf(HasSubstr(wentAway), HasSubstr("neexistuje")));
    devices_.replug(0);
    devices_.setCts(0, true);
    ASSERT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 1);
    EXPECT_EQ(port_.CTS(), 1);
}

// Started from the desktop menu no variable is set: the user's mapping file
// names the adapter, and a line that cannot be used is skipped and told once,
// on stderr and under the next failed opening.
TEST_F(SerialLibrary, MappingFileWithNoVariableSet)
{
    // With neither variable set, the user's mapping file under XDG_CONFIG_HOME decides the ports.
    unsetenv("PORT_COM1");
    unsetenv("PORT_COM2");
    std::string config = testing::TempDir() + "libport_config_" + std::to_string(getpid());
    std::filesystem::create_directories(config + "/plostera");
    std::string file = config + "/plostera/ports.conf";
    std::ofstream(file) << "# adapters\n"
                        << "COM2 = " << devices_.stableName(1) << "\n"
                        << "COM2: /dev/ttyUSB0\n"
                        << "COM1 = /nonexistent/plostera-com1\n";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    testing::internal::CaptureStderr();
    ASSERT_EQ(port_.OPENCOM("COM2,9600,N,8,1"), 1) << OpenErrorOf(PORT_SERIAL_LIBRARY);
    devices_.setCts(1, true);
    EXPECT_EQ(port_.CTS(), 1);
    port_.DTR(1);
    EXPECT_TRUE(devices_.dtr(1));
    EXPECT_FALSE(devices_.dtr(0));
    EXPECT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 0);
    // Two failed openings, yet the bad line must be reported on stderr only once: its first and
    // last positions in the captured text are equal.
    EXPECT_EQ(port_.OPENCOM("COM1,9600,N,8,1"), 0);
    std::string told = testing::internal::GetCapturedStderr();
    const std::string badLine = file + ", řádek 3: chybí „=“";
    EXPECT_THAT(told, HasSubstr(badLine));
    EXPECT_EQ(told.find(badLine), told.rfind(badLine)) << "told once: " << told;
    std::string reason = OpenErrorOf(PORT_SERIAL_LIBRARY);
    EXPECT_THAT(reason,
                AllOf(HasSubstr("/nonexistent/plostera-com1 (COM1 podle " + file + ", řádek 4) neexistuje"),
                      HasSubstr(badLine)));
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(config);
}

} // namespace
} // namespace tests
