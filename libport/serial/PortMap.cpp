// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/serial/PortMap.h"

#include "libport/common/ErrorOutput.h"
#include "libport/common/PortConfig.h"
#include "libport/serial/PortMapTexts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <unistd.h>

namespace libport::serial {
namespace {

constexpr std::size_t kMostPathBytes = PATH_MAX - 1;

std::string_view Trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\v\f";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// A "#" begins a comment at the start of a line or after a blank; device
// names have no blanks, so "COM2 = /dev/ttyUSB0  # the adapter" maps /dev/ttyUSB0.
std::string_view WithoutComment(std::string_view line)
{
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (line[at] == '#' && (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t')) {
            return line.substr(0, at);
        }
    }
    return line;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

/// Cuts text that arrives in pieces into numbered lines. Of a line longer
/// than the limit only its beginning is kept, marked as cut, so that no line
/// holds more than the limit in memory.
class LineSplitter {
public:
    using Line = std::function<void(unsigned number, std::string_view line, bool cut)>;

    explicit LineSplitter(Line onLine) : onLine_(std::move(onLine)) {}

    void Feed(std::string_view text)
    {
        while (!text.empty()) {
            const auto end = text.find('\n');
            Keep(text.substr(0, end));
            if (end == std::string_view::npos) {
                return;
            }
            Emit();
            text.remove_prefix(end + 1);
        }
    }
    /// The last line, when the text does not end with a newline.
    void Finish()
    {
        if (!line_.empty() || cut_) {
            Emit();
        }
    }

private:
    void Keep(std::string_view part)
    {
        const std::size_t room = PortMap::kMostLineBytes - line_.size();
        line_.append(part.substr(0, room));
        cut_ = cut_ || part.size() > room;
    }
    void Emit()
    {
        onLine_(++number_, line_, cut_);
        line_.clear();
        cut_ = false;
    }

    Line onLine_;
    std::string line_;
    bool cut_ = false;
    unsigned number_ = 0;
};

/// One line of a mapping file into what the file maps.
class LineParser {
public:
    LineParser(const std::string& file, PortMap::FileMappings& into) : file_(file), into_(into) {}

    void Parse(unsigned number, std::string_view whole, bool cut)
    {
        number_ = number;
        // A byte-order mark that an editor put at the file's start is nothing.
        constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
        if (number == 1 && whole.substr(0, byteOrderMark.size()) == byteOrderMark) {
            whole.remove_prefix(byteOrderMark.size());
        }
        const std::string_view content = WithoutComment(whole);
        // A cut line whose kept beginning holds no comment goes on past the
        // limit with content of its own.
        if (cut && content.size() == whole.size()) {
            SkipGuessed(AttemptedPort(Trimmed(content)),
                        [] { return PortMapTexts::LineTooLong(PortMap::kMostLineBytes); });
            return;
        }
        const std::string_view line = Trimmed(content);
        if (line.empty()) {
            return;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            SkipGuessed(AttemptedPort(line), [] { return PortMapTexts::NoEquals(); });
            return;
        }
        const std::string_view name = Trimmed(line.substr(0, equals));
        const std::string_view device = Trimmed(line.substr(equals + 1));
        const auto port = common::ParsePortName(name);
        if (!port) {
            SkipGuessed(AttemptedPort(name), [name] { return PortMapTexts::NotAPortName(name); });
        } else if (device.empty()) {
            Skip(port, [] { return PortMapTexts::NoDevice(); });
        } else if (device.find('\0') != std::string_view::npos) {
            Skip(port, [device] { return PortMapTexts::DeviceHoldsNul(device); });
        } else if (device.front() != '/') {
            Skip(port, [device] { return PortMapTexts::DeviceNotFullPath(device); });
        } else if (device.size() > kMostPathBytes) {
            Skip(port, [] { return PortMapTexts::DevicePathTooLong(kMostPathBytes); });
        } else if (auto earlier = into_.devices.find(*port); earlier != into_.devices.end()) {
            const unsigned earlierLine = earlier->second.second;
            Skip(std::nullopt, [portNumber = *port, earlierLine] {
                return PortMapTexts::AlreadyMapped(portNumber, earlierLine);
            });
        } else {
            into_.devices.emplace(*port, std::make_pair(std::string(device), number_));
        }
    }

    /// After the last line: the problems past those listed, counted in one.
    void Finish()
    {
        if (unlisted_ == 0) {
            return;
        }
        into_.problems.push_back(
            PortMap::Problem{file_, 0, PortMapTexts::MoreUnusableLines(unlisted_), unlisted_});
        unlisted_ = 0;
    }

private:
    /// The port a line that cannot be used was meant to map: "COM02 = …",
    /// "COM 2 = …", "COM2: …", "COM-2", "COM_2", "C0M2" (a zero for the O),
    /// "COM２" (a full-width digit), "\"COM2\" = …", and the shell's
    /// "PORT_COM2=…" or "export PORT_COM2=…" all name COM2 to anyone who
    /// reads them. Such a line refuses that port, as a line that names it
    /// exactly does; the default device would be one that nobody chose.
    static std::optional<unsigned> AttemptedPort(std::string_view text)
    {
        SkipWord(text, "export");
        text.remove_prefix(std::min(text.find_first_not_of(" \t\"'`"), text.size()));
        SkipWord(text, "PORT_");
        if (text.size() < 3 || std::toupper(static_cast<unsigned char>(text[0])) != 'C' ||
            (std::toupper(static_cast<unsigned char>(text[1])) != 'O' && text[1] != '0') ||
            std::toupper(static_cast<unsigned char>(text[2])) != 'M') {
            return std::nullopt;
        }
        std::string_view rest = text.substr(3);
        rest.remove_prefix(std::min(rest.find_first_not_of(" \t-_."), rest.size()));
        unsigned number = 0;
        bool digits = false;
        while (const auto digit = DigitAt(rest)) {
            number = number * 10 + digit->value;
            digits = true;
            rest.remove_prefix(digit->bytes);
            if (number > common::PortConfig::kMaxPortNumber) {
                return std::nullopt;
            }
        }
        if (!digits || number == 0) {
            return std::nullopt;
        }
        return number;
    }

    /// Removes `word` (in any case) from the start of `text`, with the blanks after it.
    static void SkipWord(std::string_view& text, std::string_view word)
    {
        if (text.size() < word.size()) {
            return;
        }
        for (std::size_t at = 0; at < word.size(); ++at) {
            if (std::toupper(static_cast<unsigned char>(text[at])) !=
                std::toupper(static_cast<unsigned char>(word[at]))) {
                return;
            }
        }
        text.remove_prefix(word.size());
        text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
    }

    struct Digit {
        unsigned value;
        std::size_t bytes;
    };
    /// An ASCII digit, or a full-width one (U+FF10..U+FF19, in UTF-8).
    static std::optional<Digit> DigitAt(std::string_view text)
    {
        if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
            return Digit{static_cast<unsigned>(text[0] - '0'), 1};
        }
        if (text.size() >= 3 && text[0] == '\xEF' && text[1] == '\xBC' && text[2] >= '\x90' &&
            text[2] <= '\x99') {
            return Digit{static_cast<unsigned>(static_cast<unsigned char>(text[2]) - 0x90), 3};
        }
        return std::nullopt;
    }

    /// Notes a line that cannot be used and was meant for `port`, naming it.
    template <typename What> void SkipGuessed(std::optional<unsigned> port, const What& what)
    {
        Skip(port, [port, &what] { return port ? what() + PortMapTexts::SeemsToMean(*port) : what(); });
    }

    /// Notes a line that cannot be used. Only the first few are listed (the
    /// rest are counted), so that a file of nothing but such lines costs
    /// little time and memory, and says little more than that.
    template <typename What> void Skip(std::optional<unsigned> port, const What& what)
    {
        if (port) {
            into_.unusable.emplace(*port, number_);
        }
        if (listed_ == PortMap::kMostListedLines) {
            ++unlisted_;
            return;
        }
        ++listed_;
        into_.problems.push_back(PortMap::Problem{file_, number_, what() + PortMapTexts::LineSkipped()});
    }

    const std::string& file_;
    PortMap::FileMappings& into_;
    unsigned number_ = 0;
    std::size_t listed_ = 0;
    std::size_t unlisted_ = 0;
};

} // namespace

std::string PortMap::Problem::Text() const
{
    return PortMapTexts::ProblemAt(file, line, what);
}

PortMap::FileMappings PortMap::Parse(const std::string& file, std::string_view text)
{
    FileMappings result;
    LineParser parser(file, result);
    LineSplitter lines(
        [&](unsigned number, std::string_view line, bool cut) { parser.Parse(number, line, cut); });
    lines.Feed(text);
    lines.Finish();
    parser.Finish();
    return result;
}

PortMap::PortMap(std::string systemMapFile, std::string devRoot)
    : systemMapFile_(std::move(systemMapFile)), devRoot_(std::move(devRoot))
{
}

std::string PortMap::UserFile()
{
    // A relative XDG_CONFIG_HOME names no place to rely on: it is passed over, as desktops do.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return std::string(config) + "/plostera/ports.conf";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.config/plostera/ports.conf";
    }
    return {};
}

PortMap::FileMappings PortMap::Read(const std::string& file)
{
    FileMappings result;
    if (file.empty()) {
        return result;
    }
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0) {
        // No file is the usual case: nothing is mapped there.
        if (errno != ENOENT && errno != ENOTDIR) {
            result.whole = false;
            result.problems.push_back(Problem{file, 0, PortMapTexts::CannotRead(errno)});
        }
        return result;
    }
    LineParser parser(file, result);
    LineSplitter lines(
        [&](unsigned number, std::string_view line, bool cut) { parser.Parse(number, line, cut); });
    std::array<char, 4096> chunk{};
    std::size_t total = 0;
    for (;;) {
        const ssize_t got = ::read(fd.Get(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            parser.Finish();
            result.whole = false;
            result.problems.push_back(Problem{file, 0, PortMapTexts::CannotRead(error)});
            return result;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<std::size_t>(got);
        if (total > kMostFileBytes) {
            parser.Finish();
            result.whole = false;
            result.problems.push_back(Problem{file, 0, PortMapTexts::FileTooLarge(kMostFileBytes)});
            return result;
        }
        lines.Feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    }
    lines.Finish();
    parser.Finish();
    return result;
}

PortMap::Mapping PortMap::DeviceFor(unsigned portNumber)
{
    problems_.clear();
    std::string port = "COM" + std::to_string(portNumber);
    std::string variable = "PORT_" + port;
    std::optional<Mapping> found;
    if (const char* mapped = std::getenv(variable.c_str()); mapped != nullptr && *mapped != '\0') {
        found = Mapping{mapped, PortMapTexts::MappedByVariable(variable), {}};
    }
    // Both files are read whatever the variable says, so their problems are
    // known (and reported) even while the variable wins.
    for (const std::string& file : {UserFile(), systemMapFile_}) {
        FileMappings mappings = Read(file);
        for (const Problem& problem : mappings.problems) {
            ReportOnce(problem);
            problems_.push_back(problem);
        }
        if (found) {
            continue;
        }
        if (auto entry = mappings.devices.find(portNumber); entry != mappings.devices.end()) {
            found = Mapping{entry->second.first, PortMapTexts::MappedByFile(file, entry->second.second), {}};
        } else if (auto bad = mappings.unusable.find(portNumber); bad != mappings.unusable.end()) {
            found = Mapping{{}, {}, Refusal(portNumber, file, bad->second)};
        } else if (!mappings.whole) {
            found = Mapping{{}, {}, Refusal(portNumber, file, 0)};
        }
    }
    if (found) {
        return *found;
    }
    return Mapping{devRoot_ + "/ttyS" + std::to_string(portNumber - 1), {}, {}};
}

std::string PortMap::Refusal(unsigned portNumber, const std::string& file, unsigned line) const
{
    return PortMapTexts::Refusal(portNumber, file, line, devRoot_ + "/ttyS" + std::to_string(portNumber - 1));
}

void PortMap::ReportOnce(const Problem& problem)
{
    std::string message = "libport (serial): " + problem.Text() + "\n";
    if (!reported_.insert(message).second) {
        return;
    }
    common::ErrorOutput::Write(message);
}

} // namespace libport::serial
