// SPDX-License-Identifier: GPL-3.0-or-later
// The textfile for node_exporter: replaced whole, readable by another user,
// and a failure that leaves the previous text in place and no litter.
#include "logger/TextfileWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tests {
namespace {

namespace fs = std::filesystem;
using logger::TextfileWriter;

class Textfile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/plostera-textfile.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        fs::permissions(dir_, fs::perms::owner_all);
        fs::remove_all(dir_);
    }

    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    /// The names in the folder, sorted, joined by blanks.
    std::string Names() const
    {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
            names.insert(entry.path().filename().string());
        }
        std::string joined;
        for (const std::string& name : names) {
            joined += (joined.empty() ? "" : " ") + name;
        }
        return joined;
    }

    fs::path dir_;
};

TEST_F(Textfile, ReplacedWholeAndReadableByAll)
{
    const TextfileWriter writer((dir_ / "plostera.prom").string());
    const mode_t saved = ::umask(077);
    EXPECT_EQ(writer.Write("first 1\n"), "");
    EXPECT_EQ(writer.Write("second 2\n"), "");
    ::umask(saved);
    EXPECT_EQ(Read(dir_ / "plostera.prom"), "second 2\n");
    EXPECT_EQ(fs::status(dir_ / "plostera.prom").permissions() & fs::perms::others_read,
              fs::perms::others_read);
    EXPECT_EQ(Names(), "plostera.prom") << "the file written beside was left";
}

TEST_F(Textfile, AReaderNeverSeesAPart)
{
    // A text far longer than one write of a pipe's or page's size, rewritten
    // while another thread reads it as fast as it can.
    const std::string a(256 * 1024, 'a');
    const std::string b(300 * 1024, 'b');
    const TextfileWriter writer((dir_ / "big.prom").string());
    ASSERT_EQ(writer.Write(a), "");
    std::atomic<bool> done = false;
    std::atomic<int> torn = 0;
    std::thread reader([&] {
        while (!done) {
            const std::string seen = Read(dir_ / "big.prom");
            if (seen != a && seen != b) {
                ++torn;
            }
        }
    });
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(writer.Write(i % 2 == 0 ? b : a), "");
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

TEST_F(Textfile, AFailureIsToldAndKeepsThePreviousText)
{
    const TextfileWriter writer((dir_ / "kept.prom").string());
    ASSERT_EQ(writer.Write("kept 1\n"), "");
    if (::geteuid() == 0) {
        // Root writes in a folder without write permission; a folder that is
        // not there fails for anyone.
        const TextfileWriter nowhere((dir_ / "missing" / "x.prom").string());
        const std::string problem = nowhere.Write("x 1\n");
        EXPECT_NE(problem.find("missing/x.prom.tmp"), std::string::npos) << problem;
        EXPECT_NE(problem.find("No such file"), std::string::npos) << problem;
    } else {
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
        const std::string problem = writer.Write("lost 2\n");
        EXPECT_NE(problem.find("kept.prom.tmp"), std::string::npos) << problem;
        fs::permissions(dir_, fs::perms::owner_all);
    }
    EXPECT_EQ(Read(dir_ / "kept.prom"), "kept 1\n");

    // The path is a folder: the rename fails, and the text beside is removed.
    fs::create_directory(dir_ / "folder.prom");
    const TextfileWriter onFolder((dir_ / "folder.prom").string());
    const std::string problem = onFolder.Write("x 1\n");
    EXPECT_NE(problem.find("folder.prom: "), std::string::npos) << problem;
    EXPECT_EQ(Names(), "folder.prom kept.prom") << "the file written beside was left";
}

// What another user may leave at the name the text was once written under
// (FILE.tmp) in a shared collector folder: a link to a file of theirs or
// the user's, or a FIFO. The link is never followed, the FIFO never opened,
// and the text still gets written.
TEST_F(Textfile, ALinkOrAFifoBesideIsNeitherFollowedNorWaitedOn)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path& beside, const fs::path& victim)> plant;
        bool victimStays = true;
    };
    const std::vector<Case> cases = {
        {"a link to another file",
         [](const fs::path& beside, const fs::path& victim) { fs::create_symlink(victim, beside); }},
        {"a link to a file not there yet",
         [](const fs::path& beside, const fs::path& victim) {
             fs::remove(victim);
             fs::create_symlink(victim, beside);
         },
         false},
        {"a FIFO",
         [](const fs::path& beside, const fs::path&) { ASSERT_EQ(::mkfifo(beside.c_str(), 0666), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        const fs::path victim = dir_ / "victim";
        std::ofstream(victim) << "the victim's own text\n";
        fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
        const TextfileWriter writer((dir_ / "plostera.prom").string());
        c.plant(fs::path(writer.TemporaryPath()), victim);
        const fs::path beside = writer.TemporaryPath();
        auto written = std::async(std::launch::async, [&writer] { return writer.Write("metric 1\n"); });
        if (written.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Let the writer go before failing: open the FIFO's other end.
            const int unblock = ::open(beside.c_str(), O_RDONLY | O_NONBLOCK);
            written.wait();
            ::close(unblock);
            FAIL() << "the write waited on the FIFO";
        }
        EXPECT_EQ(written.get(), "");
        EXPECT_EQ(Read(dir_ / "plostera.prom"), "metric 1\n");
        if (c.victimStays) {
            EXPECT_EQ(Read(victim), "the victim's own text\n");
            EXPECT_EQ(fs::status(victim).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write);
        } else {
            EXPECT_FALSE(fs::exists(victim)) << "a file was made where the link led";
        }
        EXPECT_TRUE(fs::is_symlink(beside) || fs::is_fifo(beside)) << "what was planted is left as it was";
    }
}

} // namespace
} // namespace tests
