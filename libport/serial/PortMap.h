// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace libport::serial {

/// Which device is COMn. In this order, the first that names one wins:
///   1. the environment variable PORT_COMn (an empty value counts as unset);
///   2. the user's mapping file, $XDG_CONFIG_HOME/plostera/ports.conf
///      (~/.config/plostera/ports.conf when XDG_CONFIG_HOME is unset);
///   3. the system's mapping file, /etc/plostera/ports.conf;
///   4. /dev/ttyS<n-1>.
/// A mapping file has one mapping a line, "COM2 = /dev/serial/by-id/...",
/// blank lines and comments from a "#" at the start of a line or after a
/// blank. The files are read at every look-up, so an edit counts from the
/// next opening. A line that cannot be used (or a file that cannot be read)
/// never stops anything: it is skipped, its problem is written once on stderr
/// and kept in problems() for the reason a failed opening gives.
class PortMap {
public:
    static constexpr const char* systemFile = "/etc/plostera/ports.conf";

    struct Problem {
        std::string file;
        unsigned line = 0; ///< 0: the file as a whole
        std::string what;
        /// "<file>, řádek <n>: <what>", as the user reads it.
        std::string text() const;
    };

    struct Mapping {
        std::string device;
        /// Where the mapping comes from, as the user reads it; empty for the default.
        std::string source;
    };

    /// What one file maps: its lines parsed, no file system involved.
    struct FileMappings {
        std::map<unsigned, std::pair<std::string, unsigned>> devices; ///< port -> device, line
        std::vector<Problem> problems;
    };
    static FileMappings parse(const std::string& file, std::string_view text);

    /// The shipped library reads the system's file; tests hand in another.
    explicit PortMap(std::string systemMapFile = systemFile);

    /// COMn's device, reading the variable and both files afresh.
    Mapping deviceFor(unsigned portNumber);

    /// The problems the files had at the last look-up.
    const std::vector<Problem>& problems() const { return problems_; }

    /// The user's mapping file, or empty when neither XDG_CONFIG_HOME nor HOME says where it is.
    static std::string userFile();

private:
    FileMappings read(const std::string& file);
    void reportOnce(const Problem& problem);

    std::string systemMapFile_;
    std::vector<Problem> problems_;
    std::set<std::string> reported_;
};

} // namespace libport::serial
