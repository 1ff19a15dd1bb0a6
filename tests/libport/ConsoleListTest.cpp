// SPDX-License-Identifier: GPL-3.0-or-later
// The kernel's two lists of active consoles, read from trees built here. The
// devices compared are /dev/null (1:3) and links to it: no tty is touched.
#include "libport/serial/ConsoleList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tests {
namespace {

namespace fs = std::filesystem;
using libport::serial::ConsoleList;

// Each case builds its own tree of proc and sys files, writes only the files it gives, reads the
// tree with ConsoleList::Read and then asks it about paths and names.
TEST(ConsoleList, ReadsBothOfTheKernelsLists)
{
    struct Case {
        const char* what;
        std::string consoles; ///< <proc>/consoles; none when empty
        std::string active;   ///< <sys>/class/tty/console/active; none when empty
        std::string namedDev; ///< <sys>/class/tty/ttyX/dev
        bool holdsNull;
        std::vector<std::string> names;
    };
    for (const Case& c : {
             // The first case's consoles are 4:64 and 4:1, so /dev/null (1:3) is not held even
             // though both names are listed; in the third, ttyX is matched through its dev file.
             Case{"a PC's serial console and VT",
                  "ttyS0                -W- (EC  p a)    4:64\ntty0                 -WU (E  p  )    4:1\n",
                  "",
                  "",
                  false,
                  {"ttyS0", "tty0"}},
             Case{"the device by its number",
                  "ttyX                 -W- (EC  p a)    1:3\n",
                  "",
                  "",
                  true,
                  {"ttyX"}},
             Case{"the device by its name in the active list",
                  "",
                  "tty0 ttyX\n",
                  "1:3\n",
                  true,
                  {"tty0", "ttyX"}},
             Case{"a console without a tty",
                  "netcon0              -W- (E     )\n",
                  "",
                  "",
                  false,
                  {"netcon0"}},
             Case{"a malformed number",
                  "ttyX                 -W- (EC  p a)    1:3x\n",
                  "",
                  "",
                  false,
                  {"ttyX"}},
             Case{"no lists at all", "", "", "", false, {}},
         }) {
        SCOPED_TRACE(c.what);
        // The process id keeps the tree apart from other test processes; every case reuses the
        // same path.
        fs::path root = testing::TempDir() + "consoles_" + std::to_string(getpid());
        fs::create_directories(root / "proc");
        fs::create_directories(root / "sys/class/tty/console");
        // The ttyX directory always exists, but its dev file is written only when the case gives
        // one.
        fs::create_directories(root / "sys/class/tty/ttyX");
        if (!c.consoles.empty()) {
            std::ofstream(root / "proc/consoles") << c.consoles;
        }
        if (!c.active.empty()) {
            std::ofstream(root / "sys/class/tty/console/active") << c.active;
        }
        if (!c.namedDev.empty()) {
            std::ofstream(root / "sys/class/tty/ttyX/dev") << c.namedDev;
        }
        // A link to /dev/null, to check that Holds compares the device a path resolves to.
        fs::create_symlink("/dev/null", root / "serial0");

        ConsoleList list = ConsoleList::Read((root / "proc").string(), (root / "sys").string());

        EXPECT_EQ(list.Holds("/dev/null"), c.holdsNull);
        EXPECT_EQ(list.Holds((root / "serial0").string()), c.holdsNull) << "a link is followed";
        // A path that does not exist is never held, whatever the lists say.
        EXPECT_FALSE(list.Holds((root / "nonexistent").string()));
        for (const std::string& name : c.names) {
            EXPECT_TRUE(list.Names(name)) << name;
        }
        // A name that no case lists.
        EXPECT_FALSE(list.Names("ttyUSB0"));
        // Removing the tree lets the next case create the symlink again, which would fail on an
        // existing path.
        fs::remove_all(root);
    }
}

} // namespace
} // namespace tests
