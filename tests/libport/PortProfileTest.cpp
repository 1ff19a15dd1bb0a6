// SPDX-License-Identifier: GPL-3.0-or-later
// The loopback check's profile file: what is kept per adapter, what is read
// back, what a link or a damaged line does, where the file lives, and how an
// adapter is known.
#include "libport/serial/PortProfile.h"
#include "libport/sim/SimLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace libport::serial {
namespace {

namespace fs = std::filesystem;
using Proof = PortProfile::Proof;

// Reads the whole file through its stream buffer into one string, so a test can compare a file's
// exact bytes, line breaks included.
std::string TextOf(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is closed at the end of this statement, so the text is already on disk when
// the next line reads or links the file.
void Write(const fs::path& file, const std::string& text)
{
    std::ofstream(file) << text;
}

// Each test gets a fresh directory of its own. file_ sits two folders below it, and those folders
// are never made here, so whatever a test needs there it must make itself or leave to PortProfile.
class PortProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern has to be a writable
        // buffer. A non-const string's data() provides one.
        std::string pattern = (fs::temp_directory_path() / "plostera-profile-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        file_ = root_ / "state" / "plostera" / PortProfile::kFileName;
    }
    // remove_all deletes symbolic links themselves rather than their targets, so the links the
    // tests make are cleared without touching anything outside root_.
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    fs::path file_;
};

// An empty optional counts as a mismatch, so Same(Read(x), ...) also fails when nothing was kept
// for x.
bool Same(const std::optional<Proof>& proof, std::int32_t hz, std::int64_t ns)
{
    return proof && proof->hz == hz && proof->narrowestNs == ns;
}

TEST_F(PortProfileTest, KeepsEachAdapterApartAndForgetsOnlyTheOneAsked)
{
    const PortProfile profile(file_.string());
    EXPECT_FALSE(profile.Read("/dev/ttyS0"));
    ASSERT_TRUE(profile.Keep("/dev/serial/by-id/usb-FTDI_A", {1000, 400'000}));
    ASSERT_TRUE(profile.Keep("/dev/ttyS4", {20000, 20'000}));
    EXPECT_TRUE(Same(profile.Read("/dev/serial/by-id/usb-FTDI_A"), 1000, 400'000));
    EXPECT_TRUE(Same(profile.Read("/dev/ttyS4"), 20000, 20'000));
    // A new proof replaces the adapter's old one.
    ASSERT_TRUE(profile.Keep("/dev/ttyS4", {5000, 90'000}));
    EXPECT_TRUE(Same(profile.Read("/dev/ttyS4"), 5000, 90'000));
    // Keeping {0, 0} removes this adapter's entry, so Read gives nothing for it, while ttyS4's
    // 5000 Hz / 90000 ns line stays as it was.
    ASSERT_TRUE(profile.Keep("/dev/serial/by-id/usb-FTDI_A", {0, 0}));
    EXPECT_FALSE(profile.Read("/dev/serial/by-id/usb-FTDI_A"));
    EXPECT_TRUE(Same(profile.Read("/dev/ttyS4"), 5000, 90'000));
    // The folders made are the user's alone; no temporary file is left behind.
    EXPECT_EQ(fs::status(file_.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    // One entry means only the profile itself; a temporary file left over from a write would make
    // two.
    EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator{}), 1);
}

TEST_F(PortProfileTest, RefusesWhatCannotBeKept)
{
    const PortProfile profile(file_.string());
    EXPECT_FALSE(profile.Keep("", {1000, 1000})) << "no identity";
    // A negative rate is refused even with a valid pulse.
    EXPECT_FALSE(profile.Keep("/dev/ttyS4", {-5, 1000}));
    EXPECT_FALSE(profile.Keep("/dev/ttyS4", {1000, 0})) << "a rate without its pulse";
    EXPECT_FALSE(PortProfile("").Keep("/dev/ttyS4", {1000, 1000})) << "no state folder";
    // A folder that cannot be made: its parent is a file.
    Write(root_ / "plain", "x");
    EXPECT_FALSE(
        PortProfile((root_ / "plain" / "plostera" / "proven-ports").string()).Keep("/dev/ttyS4", {1, 1}));
}

TEST_F(PortProfileTest, ALinkInItsPlaceIsNeitherReadNorWrittenThrough)
{
    fs::create_directories(file_.parent_path());
    const fs::path elsewhere = root_ / "elsewhere";
    const std::string theirs = "/dev/ttyS4\t9999\t1\n";
    Write(elsewhere, theirs);
    // file_ becomes a link to a file whose line claims ttyS4 at 9999 Hz.
    fs::create_symlink(elsewhere, file_);
    const PortProfile profile(file_.string());
    EXPECT_FALSE(profile.Read("/dev/ttyS4")) << "read through a link";
    // Keep has to put a real file in place of the link; the next two checks show the linked file
    // is untouched and the link is gone.
    ASSERT_TRUE(profile.Keep("/dev/ttyS5", {100, 5'000'000}));
    EXPECT_EQ(TextOf(elsewhere), theirs) << "written through a link";
    EXPECT_FALSE(fs::is_symlink(file_));
    EXPECT_TRUE(Same(profile.Read("/dev/ttyS5"), 100, 5'000'000));
}

TEST_F(PortProfileTest, DamagedLinesAreSkippedAndTheRestRead)
{
    fs::create_directories(file_.parent_path());
    // Every line but ttyS6 is damaged: two fields, a rate that is not a number, a zero or negative
    // rate, trailing characters after the pulse, and a rate of 99999999999, which exceeds the
    // int32 range. Only ttyS6 (250 Hz, 2000000 ns) is read.
    Write(file_, "# a comment\t1\t1\n"
                 "/dev/ttyS1\t100\n"
                 "/dev/ttyS2\tfast\t100\n"
                 "/dev/ttyS3\t0\t100\n"
                 "/dev/ttyS4\t-3\t100\n"
                 "/dev/ttyS5\t100\t200x\n"
                 "/dev/ttyS6\t250\t2000000\n"
                 "/dev/ttyS7\t99999999999\t1\n");
    const PortProfile profile(file_.string());
    for (const char* damaged : {"# a comment", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3", "/dev/ttyS4",
                                "/dev/ttyS5", "/dev/ttyS7"}) {
        EXPECT_FALSE(profile.Read(damaged)) << damaged;
    }
    EXPECT_TRUE(Same(profile.Read("/dev/ttyS6"), 250, 2'000'000));
}

TEST_F(PortProfileTest, LivesInTheUsersStateFolder)
{
    struct Case {
        const char* stateHome;
        const char* home;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/srv/state", "/home/u", "/srv/state/plostera/proven-ports"},
        {"relative/state", "/home/u", "/home/u/.local/state/plostera/proven-ports"},
        {nullptr, "/home/u", "/home/u/.local/state/plostera/proven-ports"},
    };
    // setenv may invalidate pointers that getenv returned, so the values are copied into strings
    // right away for restoring afterwards.
    const char* savedState = std::getenv("XDG_STATE_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string state = savedState ? savedState : "";
    const std::string home = savedHome ? savedHome : "";
    // The cases show that an absolute XDG_STATE_HOME is used as given, while a relative one or an
    // unset one falls back to HOME/.local/state.
    for (const Case& item : cases) {
        if (item.stateHome != nullptr) {
            setenv("XDG_STATE_HOME", item.stateHome, 1);
        } else {
            unsetenv("XDG_STATE_HOME");
        }
        setenv("HOME", item.home, 1);
        EXPECT_EQ(PortProfile::DefaultFile(), item.expected);
    }
    // The process environment is shared by later tests, so each variable is put back as it was, or
    // removed if it had been absent.
    savedState ? setenv("XDG_STATE_HOME", state.c_str(), 1) : unsetenv("XDG_STATE_HOME");
    savedHome ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");
}

TEST_F(PortProfileTest, AnAdapterIsKnownByItsStableName)
{
    // A small /dev tree under root_: ttyUSB3 as a plain file and a by-id link to it through a
    // relative target.
    const fs::path dev = root_ / "dev";
    fs::create_directories(dev / "serial" / "by-id");
    Write(dev / "ttyUSB3", "");
    const std::string byId = (dev / "serial" / "by-id" / "usb-FTDI_FT232R_A1-if00-port0").string();
    fs::create_symlink("../../ttyUSB3", byId);
    const std::string sys = (root_ / "sys").string();
    // Opened by its kernel name or by its stable one: the same identity.
    EXPECT_EQ(PortProfile::IdentityOf((dev / "ttyUSB3").string(), sys, dev.string()), byId);
    EXPECT_EQ(PortProfile::IdentityOf(byId, sys, dev.string()), byId);
    // A name that would break the file's lines is no identity.
    const std::string tabbed = (dev / "serial" / "by-id" / "usb-odd\tname").string();
    fs::create_symlink("../../ttyUSB3", tabbed);
    // A tab in the name would split a tab-separated profile line, so the identity is empty.
    EXPECT_EQ(PortProfile::IdentityOf(tabbed, sys, dev.string()), "");
}

// The simulated library keeps a proof in memory, for the port's name, while the process lasts.
TEST(SimulatedProof, KeptForThePortWhileTheProcessLasts)
{
    sim::SimLibrary library;
    EXPECT_EQ(library.KeepProof(500, 1'000'000), -1) << "no port open";
    ASSERT_TRUE(library.Open("COM1,9600,N,8,1"));
    port_cts_view view{};
    ASSERT_EQ(library.ReadCtsView(&view), 1);
    EXPECT_EQ(view.proven_hz, 0);
    EXPECT_EQ(library.KeepProof(500, 1'000'000), 1);
    // Opening COM2 while COM1 is open shows that the proof belongs to the port's name, not to the
    // current opening.
    ASSERT_TRUE(library.Open("COM2,9600,N,8,1"));
    ASSERT_EQ(library.ReadCtsView(&view), 1);
    EXPECT_EQ(view.proven_hz, 0) << "COM2 was never proven";
    ASSERT_TRUE(library.Open("COM1,9600,N,8,1"));
    ASSERT_EQ(library.ReadCtsView(&view), 1);
    EXPECT_EQ(view.proven_hz, 500);
    EXPECT_EQ(view.shortest_phase_ns, 1'000'000);
    // KeepProof(0, 0) answers 1 and forgets COM1's proof.
    EXPECT_EQ(library.KeepProof(0, 0), 1);
    ASSERT_EQ(library.ReadCtsView(&view), 1);
    EXPECT_EQ(view.proven_hz, 0) << "forgotten";
    library.Close();
}

} // namespace
} // namespace libport::serial
