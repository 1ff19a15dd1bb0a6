// SPDX-License-Identifier: GPL-3.0-or-later
// Which device each COMn is: the variable, the user's and the system's
// mapping files, the default; lines that cannot be used are skipped and told.
#include "libport/serial/PortMap.h"
#include "libport/common/ErrorOutput.h"
#include "tests/support/UserLocale.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <unistd.h>
#include <vector>

namespace tests {
namespace {

namespace fs = std::filesystem;
using libport::serial::PortMap;
using ::testing::HasSubstr;

TEST(PortMapFile, ReadsMappingsCommentsAndBlankLines)
{
    // Each expected entry pairs a device with the line that mapped it. The line below shows a
    // lowercase name, a CR before the newline and tabs around "=" all being accepted. A "#" after
    // blanks starts a comment, while one inside "/dev/odd#name" stays part of the device.
    auto parsed = PortMap::Parse("f", "# the adapters\n"
                                      "\n"
                                      "COM2 = /dev/serial/by-id/usb-FTDI_FT232R-if00-port0\n"
                                      "  com1=/dev/ttyS0\r\n"
                                      "COM12\t=\t/dev/ttyUSB3   # the third one\n"
                                      "   # indented comment\n"
                                      "COM3 = /dev/odd#name");
    EXPECT_TRUE(parsed.problems.empty()) << parsed.problems.front().Text();
    std::map<unsigned, std::pair<std::string, unsigned>> expected{
        {1, {"/dev/ttyS0", 4}},
        {2, {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", 3}},
        {3, {"/dev/odd#name", 7}},
        {12, {"/dev/ttyUSB3", 5}}};
    EXPECT_EQ(parsed.devices, expected);
}

TEST(PortMapFile, SkipsEveryLineItCannotUseAndSaysWhere)
{
    struct Case {
        const char* line;
        const char* czech;
        const char* english;
    };
    struct Language {
        const char* locale;
        const char* where;
        const char* skipped;
        // A pointer to member picks each Case's Czech or English problem text to suit the locale.
        const char* Case::*problem;
    };
    for (const Language& language : {Language{"cs_CZ.UTF-8", ", řádek 2: ", "řádek vynechán", &Case::czech},
                                     Language{"en_US.UTF-8", ", line 2: ", "line skipped", &Case::english}}) {
        UserLocale locale(language.locale);
        for (const Case& c :
             {Case{"COM1 /dev/ttyUSB0", "chybí „=“", "no “=”"},
              Case{"LPT1 = /dev/lp0", "„LPT1“ není název portu", "“LPT1” is not a port name"},
              Case{"COM0 = /dev/ttyS0", "„COM0“ není název portu", "“COM0” is not a port name"},
              Case{"= /dev/ttyUSB0", "„“ není název portu", "“” is not a port name"},
              Case{"COM1 =", "za „=“ chybí zařízení", "no device after “=”"},
              Case{"COM1 = ttyUSB0", "zařízení „ttyUSB0“ musí být celá cesta",
                   "the device “ttyUSB0” must be a full path"},
              Case{"COM2 = /dev/ttyUSB1", "COM2 už přiřazuje řádek 1", "line 1 maps COM2 already"}}) {
            SCOPED_TRACE(std::string(language.locale) + ": " + c.line);
            auto parsed =
                PortMap::Parse("/etc/plostera/ports.conf", std::string("COM2 = /dev/ttyUSB0\n") + c.line);
            ASSERT_EQ(parsed.problems.size(), 1u);
            EXPECT_EQ(parsed.problems.front().line, 2u);
            // The text must run from the file name through the line number to the problem in one
            // piece.
            EXPECT_THAT(parsed.problems.front().Text(), HasSubstr(std::string("/etc/plostera/ports.conf") +
                                                                  language.where + c.*language.problem));
            EXPECT_THAT(parsed.problems.front().Text(), HasSubstr(language.skipped));
            EXPECT_EQ(parsed.devices.at(2).first, "/dev/ttyUSB0") << "the good line still counts";
        }
    }
}

// Two mapping files in a scratch folder: the user's (through XDG_CONFIG_HOME
// or HOME) and one handed in as the system's.
class PortMapFiles : public testing::Test {
protected:
    void SetUp() override
    {
        // Clearing these variables keeps the shell's values out. The loops below call SetUp again
        // to reset between cases.
        for (const char* variable : {"PORT_COM1", "PORT_COM2", "PORT_COM3", "XDG_CONFIG_HOME"}) {
            unsetenv(variable);
        }
        std::filesystem::create_directories(root_ + "/config/plostera");
        // Pointing XDG_CONFIG_HOME into the scratch folder makes userFile() the user's mapping
        // file.
        setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    std::string userFile() const { return root_ + "/config/plostera/ports.conf"; }

    std::string root_ = testing::TempDir() + "portmap_" + std::to_string(getpid());
    // root_ is declared first, so it is already set when this default uses it.
    std::string systemFile_ = root_ + "/etc-ports.conf";
};

TEST_F(PortMapFiles, VariableThenUserFileThenSystemFileThenTtyS)
{
    write(userFile(), "COM1 = /dev/user-com1\nCOM2 = /dev/user-com2\n");
    write(systemFile_, "COM2 = /dev/system-com2\nCOM3 = /dev/system-com3\n");
    setenv("PORT_COM1", "/dev/variable-com1", 1);
    // The map is built before PORT_COM1 changes at the end of the test, and the lookup then
    // follows the new value. The variable is therefore read at lookup, not at construction.
    PortMap map(systemFile_);
    struct Case {
        unsigned port;
        std::string device;
        std::string source;
    };
    for (const Case& c :
         {Case{1, "/dev/variable-com1", "podle proměnné PORT_COM1"},
          Case{2, "/dev/user-com2", "podle " + userFile() + ", řádek 2"},
          Case{3, "/dev/system-com3", "podle " + systemFile_ + ", řádek 2"}, Case{4, "/dev/ttyS3", ""}}) {
        PortMap::Mapping mapping = map.DeviceFor(c.port);
        EXPECT_EQ(mapping.device, c.device) << "COM" << c.port;
        EXPECT_EQ(mapping.source, c.source) << "COM" << c.port;
    }
    setenv("PORT_COM1", "", 1);
    EXPECT_EQ(map.DeviceFor(1).device, "/dev/user-com1") << "an empty variable maps nothing";
}

TEST_F(PortMapFiles, UserFileUnderHomeWithoutXdgConfigHome)
{
    unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // HOME is saved so the end of the test can put it back.
    std::string savedHome = home != nullptr ? home : "";
    setenv("HOME", root_.c_str(), 1);
    std::filesystem::create_directories(root_ + "/.config/plostera");
    write(root_ + "/.config/plostera/ports.conf", "COM2 = /dev/home-com2\n");
    EXPECT_EQ(PortMap(systemFile_).DeviceFor(2).device, "/dev/home-com2");
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    // A relative XDG_CONFIG_HOME falls back to HOME/.config, the same path as when the variable is
    // unset.
    EXPECT_EQ(PortMap::UserFile(), root_ + "/.config/plostera/ports.conf") << "a relative value is ignored";
    setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(PortMapFiles, ProblemsAreToldOnceOnStderrAndKeptForTheReason)
{
    write(userFile(), "COM2 = /dev/user-com2\nCOM2 /dev/forgot-the-equals\n");
    std::filesystem::create_directories(systemFile_); // a folder: cannot be read as a file
    PortMap map(systemFile_);
    // Capture starts after the map is built, yet both problems appear in it, so the files are read
    // and reported at lookup. Three lookups print each problem only once.
    testing::internal::CaptureStderr();
    EXPECT_EQ(map.DeviceFor(2).device, "/dev/user-com2");
    map.DeviceFor(2);
    map.DeviceFor(1);
    std::string told = testing::internal::GetCapturedStderr();
    // The user file's second line lacks "=", and the message names COM2 as the port it seems to
    // mean. The folder standing in for the system file gives a problem that has no line.
    EXPECT_EQ(told, "libport (serial): " + userFile() +
                        ", řádek 2: chybí „=“, mapování má tvar „COM2 = /dev/…“; řádek zřejmě míní COM2; "
                        "řádek vynechán\n"
                        "libport (serial): " +
                        systemFile_ + ": to je složka, ne soubor\n");
    ASSERT_EQ(map.Problems().size(), 2u) << "kept at every look-up";
    EXPECT_EQ(map.Problems()[0].line, 2u);
    EXPECT_EQ(map.Problems()[1].line, 0u);
}

// A mapping file of any sensible size is read line by line: a long comment
// block ahead of the mapping (86 kB here) is no reason to drop the file.
TEST_F(PortMapFiles, LargeFileOfCommentsIsReadToItsMapping)
{
    std::string text;
    while (text.size() < 86 * 1024) {
        // Each comment line is 73 bytes, repeated until the text reaches 86 KiB.
        text += "# " + std::string(70, '-') + "\n";
    }
    text += "# " + std::string(20000, '=') + " a comment line far longer than a mapping line may be\n";
    // Long comment text, even on the mapping's own line, must raise no problem.
    text += "COM2 = /dev/far-down   # " + std::string(20000, '.') + "\n";
    write(systemFile_, text);
    PortMap map(systemFile_);
    EXPECT_EQ(map.DeviceFor(2).device, "/dev/far-down");
    EXPECT_TRUE(map.Problems().empty()) << map.Problems().front().Text();
}

// Where a file that would decide a port cannot be used, the port gets no
// device (and the reason why) rather than the default device nobody chose.
TEST_F(PortMapFiles, FileOrLineThatCannotBeUsedRefusesThePortsItCouldName)
{
    // The dev root here makes every default device dev/ttyS(n−1).
    const std::string dev = root_ + "/dev";
    struct Case {
        const char* what;
        std::function<void()> prepare;
        unsigned port;
        std::string device; ///< empty: refused
        std::string said;   ///< in the refusal, or in a problem
    };
    // Writing one mapping line and then this text puts the file over the size cap. COM1, mapped
    // ahead of the cut, still works, while COM2 is refused.
    const std::string hugeFile(PortMap::kMostFileBytes + 1, '\n');
    // Each case prepares files or variables, looks up one port, and expects either a device or a
    // refusal. A refusal's reason, together with the problems, must contain the said text.
    const std::vector<Case> cases = {
        {"unreadable system file, port not in the user's", [&] { fs::create_directories(systemFile_); }, 2,
         "", "soubor " + systemFile_ + " nelze celý přečíst"},
        {"unreadable system file, port in the user's",
         [&] {
             fs::create_directories(systemFile_);
             write(userFile(), "COM2 = /dev/user-com2\n");
         },
         2, "/dev/user-com2", ""},
        {"unreadable user file decides before the system's",
         [&] {
             // A folder in place of the user file refuses COM2 even though the system file maps
             // it. The user's file decides first.
             fs::create_directories(userFile());
             write(systemFile_, "COM2 = /dev/system-com2\n");
         },
         2, "", "soubor " + userFile() + " nelze celý přečíst"},
        {"file over the cap, port mapped ahead of the cut",
         [&] { write(systemFile_, "COM1 = /dev/first-line\n" + hugeFile); }, 1, "/dev/first-line", ""},
        {"file over the cap, port not mapped ahead of the cut",
         [&] { write(systemFile_, "COM1 = /dev/first-line\n" + hugeFile); }, 2, "", "je větší než 4 MiB"},
        {"relative device", [&] { write(userFile(), "COM2 = ttyUSB0\n"); }, 2, "",
         "řádek 1 souboru " + userFile()},
        {"relative device, other port", [&] { write(userFile(), "COM2 = ttyUSB0\n"); }, 3, dev + "/ttyS2",
         ""},
        {"NUL in the device",
         [&] { write(userFile(), std::string("COM2 = /nonexistent/plostera\0USB0\n", 34)); }, 2, "",
         "obsahuje znak NUL"},
        {"device past the line limit",
         [&] { write(userFile(), "COM2 = /dev/" + std::string(PortMap::kMostLineBytes, 'x') + "\n"); }, 2, "",
         "řádek je delší než"},
        {"device longer than a path",
         [&] { write(userFile(), "COM2 = /dev/" + std::string(5000, 'x') + "\n"); }, 2, "",
         "cesta k zařízení je delší"},
        {"a good line after a bad one",
         [&] { write(userFile(), "COM2 = ttyUSB0\nCOM2 = /dev/second-try\n"); }, 2, "/dev/second-try", ""},
        // Lines meant to map a port that cannot be used refuse that port.
        {"leading zero", [&] { write(userFile(), "COM02 = /dev/ttyUSB0\n"); }, 2, "",
         "„COM02“ není název portu"},
        {"blank inside the name", [&] { write(userFile(), "com 2 = /dev/ttyUSB0\n"); }, 2, "",
         "„com 2“ není název portu"},
        {"colon for the equals sign", [&] { write(userFile(), "COM2: /dev/ttyUSB0\n"); }, 2, "", "chybí „=“"},
        {"leading zero and a blank", [&] { write(systemFile_, "Com 002=/dev/ttyUSB0\n"); }, 2, "",
         "řádek 1 souboru " + systemFile_},
        {"leading zero, another port", [&] { write(userFile(), "COM02 = /dev/ttyUSB0\n"); }, 20,
         dev + "/ttyS19", ""},
        {"no port number", [&] { write(userFile(), "COM00 = /dev/ttyUSB0\nCOMX = /dev/ttyUSB1\n"); }, 1,
         dev + "/ttyS0", ""},
        {"the variable wins over an unusable file",
         [&] {
             fs::create_directories(systemFile_);
             // The variable is consulted before any file, so the unreadable system file cannot
             // refuse COM2.
             setenv("PORT_COM2", "/dev/variable-com2", 1);
         },
         2, "/dev/variable-com2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case begins from an empty scratch folder and a cleared environment. This also
        // clears the PORT_COM2 that the last case sets.
        fs::remove_all(root_);
        SetUp();
        c.prepare();
        PortMap map(systemFile_, dev);
        testing::internal::CaptureStderr();
        const PortMap::Mapping mapping = map.DeviceFor(c.port);
        // The printed problems are thrown away here. The checks below use the refusal and Problems
        // instead.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(mapping.device, c.device);
        if (c.device.empty()) {
            EXPECT_THAT(mapping.refusal, HasSubstr("COM" + std::to_string(c.port) + " nelze otevřít"));
            EXPECT_THAT(mapping.refusal,
                        HasSubstr(dev + "/ttyS" + std::to_string(c.port - 1) + " se místo něj nepoužije"));
            std::string told = mapping.refusal;
            for (const PortMap::Problem& problem : map.Problems()) {
                told += "\n" + problem.Text();
            }
            EXPECT_THAT(told, HasSubstr(c.said));
            // The NUL case writes all 34 bytes, including the NUL, so the reason could carry one.
            EXPECT_EQ(told.find('\0'), std::string::npos) << "a NUL would cut the reason";
            EXPECT_LT(told.size(), 2000u) << "a reason names a long device in part only";
        } else {
            EXPECT_EQ(mapping.refusal, "");
        }
    }
    unsetenv("PORT_COM2");
}

// A file of nothing but unusable lines (4 MiB of them) lists the first few
// and counts the rest, on stderr and under the reason; the mapping at its end
// still counts.
TEST_F(PortMapFiles, ManyUnusableLinesAreListedUpToALimitAndCounted)
{
    std::string text;
    std::size_t bad = 0;
    const std::string mapping = "COM2 = /dev/at-the-end\n";
    // The loop stops before the text plus the final mapping would reach the cap, so the file is
    // read to its end. bad counts the lines written.
    for (; text.size() + 16 + mapping.size() < PortMap::kMostFileBytes; ++bad) {
        text += "not a mapping\n";
    }
    write(systemFile_, text + mapping);
    PortMap map(systemFile_);
    testing::internal::CaptureStderr();
    EXPECT_EQ(map.DeviceFor(2).device, "/dev/at-the-end");
    const std::string told = testing::internal::GetCapturedStderr();

    const std::vector<PortMap::Problem>& problems = map.Problems();
    // The first kMostListedLines bad lines are listed one by one, and one more entry sums up the
    // rest.
    ASSERT_EQ(problems.size(), PortMap::kMostListedLines + 1);
    for (std::size_t i = 0; i < PortMap::kMostListedLines; ++i) {
        EXPECT_EQ(problems[i].line, i + 1);
    }
    EXPECT_EQ(problems.back().line, 0u);
    EXPECT_EQ(problems.back().lines, bad - PortMap::kMostListedLines)
        << "the count stands for every line it names";
    EXPECT_THAT(
        problems.back().Text(),
        HasSubstr("dalších " + std::to_string(bad - PortMap::kMostListedLines) + " řádků nelze použít"));
    // Standard error carries one line per kept problem and nothing for the lines the summary
    // counts.
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), static_cast<long>(PortMap::kMostListedLines + 1))
        << told.substr(0, 2000);
}

TEST_F(PortMapFiles, MissingFilesAreNoProblem)
{
    PortMap map(root_ + "/no-such-file");
    // With neither file present, COM2 gets the default /dev/ttyS1, so the single-argument
    // constructor's device root is /dev.
    EXPECT_EQ(map.DeviceFor(2).device, "/dev/ttyS1");
    EXPECT_TRUE(map.Problems().empty());
}

} // namespace
} // namespace tests

namespace tests {
namespace {

// Each form a user may write for "COM2 = …" that is not a mapping: the
// line is refused, its problem names the port it seems to mean, and COM2
// gets no device rather than /dev/ttyS1; a line that seems to mean no port
// names none and refuses nothing. A byte-order mark is read as nothing.
TEST_F(PortMapFiles, EveryFormOfAMistypedMappingRefusesThePortItSeemsToMean)
{
    struct Case {
        const char* line;
        // meant records which port a line seems to mean, and device is COM2's expected device.
        std::optional<unsigned> meant; ///< none: the line names no port
        const char* device;            ///< COM2's device; empty: refused
    };
    const std::string dev = root_ + "/dev";
    const std::vector<Case> cases = {
        {"\xEF\xBB\xBF"
         "COM2 = /dev/ttyUSB0",
         std::nullopt, "/dev/ttyUSB0"},
        {"\xEF\xBB\xBF# a comment after the mark", std::nullopt, ""},
        {"export PORT_COM2=/dev/ttyUSB0", 2, ""},
        {"PORT_COM2=/dev/ttyUSB0", 2, ""},
        {"port_com2 = /dev/ttyUSB0", 2, ""},
        {"\"COM2\" = /dev/ttyUSB0", 2, ""},
        {"'COM2' = /dev/ttyUSB0", 2, ""},
        {"COM\xEF\xBC\x92 = /dev/ttyUSB0", 2, ""},
        {"C0M2 = /dev/ttyUSB0", 2, ""},
        {"COM-2 = /dev/ttyUSB0", 2, ""},
        {"COM_2 = /dev/ttyUSB0", 2, ""},
        {"COM02 = /dev/ttyUSB0", 2, ""},
        {"com 2 = /dev/ttyUSB0", 2, ""},
        {"COM2: /dev/ttyUSB0", 2, ""},
        {"COM2 /dev/ttyUSB0", 2, ""},
        {"export PORT_COM3=/dev/ttyUSB0", 3, ""},
        {"LPT1 = /dev/lp0", std::nullopt, ""},
        {"serial = /dev/ttyUSB0", std::nullopt, ""},
    };
    // English messages make "the line seems to mean" checkable across all cases.
    UserLocale locale("en_US.UTF-8");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        fs::remove_all(root_);
        SetUp();
        write(userFile(), std::string(c.line) + "\n");
        PortMap map(systemFile_, dev);
        testing::internal::CaptureStderr();
        const PortMap::Mapping mapping = map.DeviceFor(2);
        const std::string told = testing::internal::GetCapturedStderr();
        const bool refused = c.meant == 2u;
        // The expected device is the one given, or empty when COM2 is refused, or else dev/ttyS1.
        // For example, "export PORT_COM3=…" means COM3, so COM2 keeps dev/ttyS1.
        const std::string device = *c.device != '\0' ? c.device : refused ? "" : dev + "/ttyS1";
        EXPECT_EQ(mapping.device, device);
        EXPECT_EQ(mapping.refusal.empty(), !refused) << mapping.refusal;
        if (c.meant) {
            const std::string port = "COM" + std::to_string(*c.meant);
            // A line that seems to mean a port gives exactly one problem, and the same hint
            // reaches standard error.
            ASSERT_EQ(map.Problems().size(), 1u);
            EXPECT_THAT(map.Problems()[0].Text(), HasSubstr("the line seems to mean " + port));
            EXPECT_THAT(told, HasSubstr("the line seems to mean " + port));
        } else {
            // Lines naming no port may still give problems, but none of them may guess a port.
            for (const PortMap::Problem& problem : map.Problems()) {
                EXPECT_THAT(problem.Text(), ::testing::Not(HasSubstr("seems to mean")));
            }
        }
    }
}

// A library's report on standard error: a variable's 131 KB value with
// escape sequences in it reaches the terminal bounded and escaped.
TEST(LibraryReport, IsBoundedAndShowsControlCharactersEscaped)
{
    // The escape sequences come first, followed by 131 KiB of filler.
    const std::string value = "\x1b]0;retitled\x07\x1b[2J" + std::string(131 * 1024, 'x');
    testing::internal::CaptureStderr();
    libport::common::ErrorOutput::Write("libport (simulated): PORT_SIM_TRACE=\"" + value + "\" is wrong\n");
    const std::string told = testing::internal::GetCapturedStderr();
    // Write must cut the message below 4 KiB, show each control byte as \x text, and still end
    // with the newline that was cut away.
    EXPECT_LT(told.size(), 4096u);
    EXPECT_EQ(told.find('\x1b'), std::string::npos);
    EXPECT_THAT(told, HasSubstr("PORT_SIM_TRACE=\"\\x1b]0;retitled\\x07\\x1b[2J"));
    EXPECT_TRUE(told.ends_with("\n"));
}

} // namespace
} // namespace tests
