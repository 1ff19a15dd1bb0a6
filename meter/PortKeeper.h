// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "binding/PortLibrary.h"
#include "readings/ComPort.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace meter {

/// Chooses, opens and releases the serial port and holds its output lines at
/// the working levels. Keeps no record of the port: the library owns it.
class PortKeeper {
public:
    /// Shows one of the messages below modally, with what the library says
    /// of why (UTF-8, empty when it says nothing) beneath it; returns once it
    /// is dismissed. Both are in the user's language.
    using ShowMessage = std::function<void(std::string_view text, std::string_view reasons)>;
    /// Makes COM1 the chosen port in the window, running SelectPort(COM1) in full.
    using MarkCom1Chosen = std::function<void()>;

    static constexpr std::string_view kCom1Config = "COM1,9600,N,8,1";
    static constexpr std::string_view kCom2Config = "COM2,9600,N,8,1";
    /// The ports in the order the meter tries them when it starts: COM2, and
    /// COM1 when COM2 cannot be opened.
    static constexpr std::array<readings::ComPort, 2> kStartOrder{readings::ComPort::COM2,
                                                                  readings::ComPort::COM1};

    /// The messages the keeper shows, in the user's language: "COM1 OBSAZEN"
    /// when a chosen port cannot be opened, "COM NENALEZEN" when no port
    /// opens at start-up, "COM1 NEVIDÍ CTS" when a port opened but its driver
    /// cannot see CTS, so that nothing can be measured on it.
    static std::string BusyMessage(readings::ComPort which);
    static std::string NoPortMessage();
    static std::string BlindMessage(readings::ComPort which);

    /// What a choice of port came to, once its message (if any) is shown:
    /// the port opened and its driver sees CTS; it could not be opened (the
    /// busy message); it opened, but its driver cannot see CTS (the blind one).
    enum class Selection { Opened, Busy, Blind };

    PortKeeper(binding::PortLibrary& port, ShowMessage showMessage, MarkCom1Chosen markCom1Chosen);

    void OpenAtStartup();
    /// Opens `which` over whatever port is open and sets the working levels,
    /// whatever it comes to.
    Selection SelectPort(readings::ComPort which);
    void SetWorkingLevels();
    void Release();

private:
    /// The library's reason for the last OPENCOM that gave 0, or "".
    std::string Reason();
    /// What goes beneath the busy message of a choice that failed with `reason`.
    std::string ReasonsOfChoice(std::string reason) const;
    /// Says so where the port `which` just opened but its driver cannot see
    /// CTS; true when it did.
    bool ReportBlindness(readings::ComPort which);

    binding::PortLibrary& port_;
    ShowMessage showMessage_;
    MarkCom1Chosen markCom1Chosen_;
    /// While start-up runs: the reasons of the ports that failed so far,
    /// for the message that closes start-up, and whether that is the one
    /// the choice of COM1 may show.
    bool startingUp_ = false;
    bool choiceClosesStartup_ = false;
    std::vector<std::string> startupReasons_;
};

} // namespace meter
