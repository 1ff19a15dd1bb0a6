// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/serial/PortProfile.h"

#include "libport/serial/DeviceName.h"
#include "libport/serial/SysfsFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace libport::serial {
namespace {

namespace fs = std::filesystem;

// Links followed, at most, from the name a port was opened by.
constexpr int kMaxLinks = 40;
// Levels above a tty's device where its USB device may sit (see PortInventory).
constexpr int kUsbLevels = 4;
// A profile is a few lines; anything much longer is not ours.
constexpr std::size_t kMaxFileBytes = 1 << 20;
// Written at the top of every rewrite; both lines start with '#', so EntryOf skips them when the
// file is read back.
constexpr char kHeader[] = "# PLOSTERA: what plostera-log --check-port proved of each adapter\n"
                           "# identity<TAB>highest rate in Hz<TAB>narrowest pulse in ns\n";

// Deleter for std::unique_ptr, so closedir runs on every way out of EntriesOf, and only for a
// non-null handle.
struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Owns one descriptor: closes it on destruction unless it is negative (a failed open) or Close
// already ran. Copying is deleted, so no descriptor is closed twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Fd() const { return fd_; }
    /// Closes now, for the close's own error.
    bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    // Set to -1 by Close, which keeps the destructor from closing it again.
    int fd_;
};

// Gives an empty list when the folder cannot be opened, because the null handle ends the loop at
// once. Sorting makes the caller's first match independent of readdir's order.
std::vector<std::string> EntriesOf(const std::string& dir)
{
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirCloser> handle(opendir(dir.c_str()));
    while (dirent* entry = handle ? readdir(handle.get()) : nullptr) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The name the port was opened by and every name its links lead to, one at a time.
std::vector<std::string> NamesAlong(const std::string& devicePath)
{
    // Normalised lexically, so extra separators or "." parts do not keep the opened name from
    // matching a by-id link's target.
    std::vector<std::string> names{fs::path(devicePath).lexically_normal().string()};
    // At most kMaxLinks hops, so a loop of links ends after 40 steps instead of running forever.
    for (int links = 0; links < kMaxLinks; ++links) {
        auto target = DeviceName::FollowLink(names.back());
        if (!target) {
            break;
        }
        names.push_back(*target);
    }
    return names;
}

// The opened name itself when it already lies under <devRoot>/serial/by-id; otherwise the first
// by-id link, in sorted order, whose target is any name along the opened path's links; empty when
// none matches.
std::string StableName(const std::vector<std::string>& names, const std::string& devRoot)
{
    const std::string byId = devRoot + "/serial/by-id";
    // The trailing "/" keeps a sibling such as "by-idx" from passing as the by-id folder.
    if (names.front().starts_with(byId + "/")) {
        return names.front();
    }
    for (const std::string& link : EntriesOf(byId)) {
        auto target = DeviceName::FollowLink(byId + "/" + link);
        if (target && std::find(names.begin(), names.end(), *target) != names.end()) {
            return byId + "/" + link;
        }
    }
    return {};
}

// Checks dir and then up to three parents for idVendor, cutting the last path part each step, and
// never climbs to sysRoot or above; empty when no level has it.
std::string UsbDeviceAbove(std::string dir, const std::string& sysRoot)
{
    for (int level = 0; level < kUsbLevels && dir.size() > sysRoot.size(); ++level) {
        if (SysfsFile::Exists(dir + "/idVendor")) {
            return dir;
        }
        dir = dir.substr(0, dir.find_last_of('/'));
    }
    return {};
}

// From sysfs: the USB serial number, else the kernel's name of a port on the board.
std::string SysfsIdentity(const std::string& devicePath, const std::string& sysRoot,
                          const std::string& devRoot)
{
    struct stat status {};
    // A missing path or anything but a character device has no sysfs identity.
    if (stat(devicePath.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) {
        return {};
    }
    // The device number selects sysfs's entry: major 188, minor 0 gives <sysRoot>/dev/char/188:0.
    const std::string classDir = sysRoot + "/dev/char/" + std::to_string(major(status.st_rdev)) + ":" +
                                 std::to_string(minor(status.st_rdev));
    if (!SysfsFile::Exists(classDir)) {
        // Without that sysfs entry, the opened path itself serves as the identity.
        return devicePath;
    }
    const std::string usb = UsbDeviceAbove(DeviceName::Resolved(classDir + "/device"), sysRoot);
    if (!usb.empty()) {
        const std::string serial = SysfsFile::Attribute(usb + "/serial");
        // A USB adapter without a serial number gets no identity: its ttyUSB name depends on
        // plugging order. Otherwise the identity is "usb:<idVendor>:<serial>".
        return serial.empty() ? std::string()
                              : "usb:" + SysfsFile::Attribute(usb + "/idVendor") + ":" + serial;
    }
    const std::string kernelName = DeviceName::Resolved(classDir);
    // A port on the board: the last part of the resolved class entry, under devRoot; a class entry
    // resolving to ".../ttyS0" gives "<devRoot>/ttyS0".
    return devRoot + "/" + kernelName.substr(kernelName.find_last_of('/') + 1);
}

std::optional<fs::path> AbsoluteFolderIn(const char* variable)
{
    const char* value = std::getenv(variable);
    // A relative path in an XDG variable is to be ignored, as if unset.
    if (value == nullptr || *value != '/') {
        return std::nullopt;
    }
    return fs::path(value);
}

// XDG_STATE_HOME first, then HOME, then the password database's home for the real user id. Each
// must be absolute; the last two yield <home>/.local/state.
std::optional<fs::path> StateFolder()
{
    if (auto state = AbsoluteFolderIn("XDG_STATE_HOME")) {
        return state;
    }
    auto home = AbsoluteFolderIn("HOME");
    if (!home) {
        const passwd* user = ::getpwuid(::getuid());
        if (user == nullptr || user->pw_dir == nullptr || *user->pw_dir != '/') {
            return std::nullopt;
        }
        home = fs::path(user->pw_dir);
    }
    return *home / ".local" / "state";
}

struct Entry {
    std::string identity;
    PortProfile::Proof proof;
};

// The whole text must be the number and it must be positive: "", "0", "-5", "12x" and values too
// large for Number all fail.
template <typename Number> bool NumberIn(std::string_view text, Number& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && value > 0;
}

std::optional<Entry> EntryOf(std::string_view line)
{
    const std::size_t first = line.find('\t');
    // The second tab is looked for only when a first was found; a third tab ends up inside the
    // last field and makes NumberIn fail.
    const std::size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
    if (line.starts_with('#') || second == std::string_view::npos) {
        return std::nullopt;
    }
    Entry entry{std::string(line.substr(0, first)), {}};
    if (!NumberIn(line.substr(first + 1, second - first - 1), entry.proof.hz) ||
        !NumberIn(line.substr(second + 1), entry.proof.narrowestNs)) {
        return std::nullopt;
    }
    return entry;
}

// The entries of the file; none when it is missing, a link, or not ours.
std::vector<Entry> EntriesIn(const std::string& file)
{
    std::vector<Entry> entries;
    // With O_NOFOLLOW, a profile that is a symbolic link fails to open and reads as if it were
    // missing.
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    // Something that is not a regular file, or that is larger than 1 MiB, gives no entries at all.
    if (fd.Fd() < 0 || fstat(fd.Fd(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::size_t>(status.st_size) > kMaxFileBytes) {
        return entries;
    }
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t got = 0;
    // A read error or an early end stops the loop; the text is cut to the bytes read, and the
    // lines that came before are still used.
    while (got < text.size()) {
        ssize_t n = ::read(fd.Fd(), text.data() + got, text.size() - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    std::string_view rest = text;
    while (!rest.empty()) {
        // A last line without '\n' runs to the end of the text and is parsed like the others.
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        if (auto entry = EntryOf(rest.substr(0, end))) {
            entries.push_back(std::move(*entry));
        }
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return entries;
}

// Retries writes that EINTR interrupted; any other error, or a write of zero bytes, returns false
// instead of looping.
bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The folder made for the user alone where it is missing.
bool FolderReady(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        return false;
    }
    ::chmod(folder.c_str(), S_IRWXU);
    return fs::is_directory(folder, error);
}

// The temporary name ".proven-ports.XXXXXX" lies in the target's own folder, so rename replaces
// within one file system and a reader sees either the old file whole or the new one whole.
bool ReplaceAtomically(const std::string& file, const std::string& text)
{
    const fs::path target(file);
    if (!FolderReady(target.parent_path())) {
        return false;
    }
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkostemp creates with O_EXCL: a name that exists, a link included, is never opened.
    Descriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.Fd() < 0) {
        return false;
    }
    // fsync comes before rename, so the name never points at unsynced contents; Close is checked
    // because close can report a failed write. On any failure the temporary file is removed and
    // the target stays as it was.
    const bool written = WriteAll(fd.Fd(), text) && ::fsync(fd.Fd()) == 0 && fd.Close();
    if (!written || ::rename(pattern.c_str(), file.c_str()) != 0) {
        ::unlink(pattern.c_str());
        return false;
    }
    return true;
}

} // namespace

std::string PortProfile::IdentityOf(const std::string& devicePath, const std::string& sysRoot,
                                    const std::string& devRoot)
{
    // The by-id name is preferred; sysfs is asked only when none matches.
    std::string identity = StableName(NamesAlong(devicePath), devRoot);
    if (identity.empty()) {
        identity = SysfsIdentity(devicePath, sysRoot, devRoot);
    }
    // A tab or a line break would break the file's lines.
    if (identity.find_first_of("\t\n\r") != std::string::npos) {
        // An empty identity makes both Read and Keep refuse the adapter.
        return {};
    }
    return identity;
}

std::string PortProfile::DefaultFile()
{
    const auto folder = StateFolder();
    return folder ? (*folder / "plostera" / kFileName).string() : std::string();
}

// The file is read afresh at each call, and the first line with this identity wins.
std::optional<PortProfile::Proof> PortProfile::Read(const std::string& identity) const
{
    if (identity.empty() || file_.empty()) {
        return std::nullopt;
    }
    for (const Entry& entry : EntriesIn(file_)) {
        if (entry.identity == identity) {
            return entry.proof;
        }
    }
    return std::nullopt;
}

bool PortProfile::Keep(const std::string& identity, Proof proof) const
{
    // A negative hz is refused, and a positive hz needs a positive narrowestNs. hz 0 only removes
    // the adapter: Keep(id, {0, 0}) rewrites the file without id's lines.
    if (identity.empty() || file_.empty() || proof.hz < 0 || (proof.hz > 0 && proof.narrowestNs <= 0)) {
        return false;
    }
    std::vector<Entry> entries = EntriesIn(file_);
    // Removes every line of this identity, duplicates included; the new proof then goes to the end
    // of the file.
    std::erase_if(entries, [&](const Entry& entry) { return entry.identity == identity; });
    if (proof.hz > 0) {
        entries.push_back({identity, proof});
    }
    // Only parsed entries are written back, so comment lines and lines EntryOf rejects disappear
    // in the rewrite, replaced by this header.
    std::string text = kHeader;
    for (const Entry& entry : entries) {
        text += entry.identity + "\t" + std::to_string(entry.proof.hz) + "\t" +
                std::to_string(entry.proof.narrowestNs) + "\n";
    }
    return ReplaceAtomically(file_, text);
}

} // namespace libport::serial
