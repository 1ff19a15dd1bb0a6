// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace libport::serial {

/// What the user's loopback check (plostera-log --check-port) proved of an
/// adapter, kept per adapter so that every later opening of it, in any of
/// the user's programs, knows it (CTSPROVEN keeps it, CTSVIEW gives it).
///
/// The file is a small text, a line per adapter: its stable identity, the
/// highest rate in Hz and the narrowest pulse in ns, separated by tabs;
/// lines that begin with '#' are comments. It lives in the user's state
/// folder, $XDG_STATE_HOME/plostera/proven-ports, else
/// ~/.local/state/plostera/proven-ports. It is rewritten whole and
/// atomically: a temporary file beside it, created exclusively (so no link
/// is followed), synced, then renamed over it. A profile that is a link is
/// not read: the next keep replaces the link, never what it points to.
class PortProfile {
public:
    struct Proof {
        std::int32_t hz = 0;
        std::int64_t narrowestNs = 0;
    };

    static constexpr const char* kFileName = "proven-ports";

    /// The adapter's identity that stays when it is plugged in elsewhere or
    /// the machine restarts: its name under <dev>/serial/by-id, else
    /// "usb:<vendor>:<serial number>" from sysfs, else, for a port that is
    /// not behind USB (a UART on the board), the kernel's device path. Empty
    /// when there is none (a USB adapter without a serial number or a by-id
    /// name: its ttyUSB name changes with the order of plugging in).
    static std::string IdentityOf(const std::string& devicePath, const std::string& sysRoot,
                                  const std::string& devRoot);

    /// The profile file in the user's state folder; empty when the user has
    /// no home folder and no XDG_STATE_HOME.
    static std::string DefaultFile();

    explicit PortProfile(std::string file) : file_(std::move(file)) {}

    /// The adapter's proof, or nothing when it has none or the file cannot be read.
    std::optional<Proof> Read(const std::string& identity) const;

    /// Keeps the proof for the adapter (hz 0 forgets it), every other
    /// adapter's line as it was. False when it cannot be written.
    bool Keep(const std::string& identity, Proof proof) const;

private:
    std::string file_;
};

} // namespace libport::serial
