// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "binding/PortLibrary.h"
#include "logger/RtsTrain.h"
#include "logger/SignalPump.h"
#include "meter/PortKeeper.h"
#include "readings/ComPort.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace logger {

/// plostera-log --check-port COMn: proves, with a loopback plug (RTS wired to
/// CTS), how fast a signal this very port gives exactly.
///
/// It opens the port as the meter does (a port another program holds is
/// refused by the library and left untouched), makes sure CTS follows RTS
/// within a few milliseconds (else it stops at once), and then drives RTS
/// itself (RtsTrain) at a rising ladder of half-high square waves, then of
/// ever narrower pulses, each compared with what the port showed: its count
/// where it counts, its samples where it samples. The last rung that came
/// through exactly is the proof: the highest rate and the narrowest pulse,
/// kept as the adapter's profile (CTSPROVEN), so that every later opening
/// carries it. What the logger can drive from user space is limited (a call
/// per edge; on a USB adapter a control transfer): the proof says "exact up
/// to what could be produced", never more.
///
/// It tells what it found in words on standard output, the rungs on
/// standard error (not with --quiet), and ends standard output with the
/// proven rate in Hz as a line of its own (0 when nothing was proven). Every
/// ending, signals included, switches every output off and closes the port,
/// as the meter does.
class PortCheck {
public:
    using Ns = RtsTrain::Ns;

    static constexpr int kExitProven = 0;
    static constexpr int kExitPortFailed = 1;
    static constexpr int kExitNoLoopback = 3;
    static constexpr int kExitNothingProven = 4;
    static constexpr int kExitNotKept = 5;

    /// CTS must follow RTS within this, plus twice a cached status's refresh.
    static constexpr Ns kFollowNs = 5'000'000;
    /// The rate ladder, in Hz, and the pulses narrower than what it proved.
    static constexpr std::array<std::int32_t, 13> kRatesHz = {10,   20,   50,    100,   200,   500,   1000,
                                                              2000, 5000, 10000, 20000, 50000, 100000};
    static constexpr std::array<Ns, 12> kPulsesNs = {5'000'000, 2'000'000, 1'000'000, 500'000,
                                                     200'000,   100'000,   50'000,    20'000,
                                                     10'000,    5'000,     2'000,     1'000};

    PortCheck(binding::PortLibrary& port, readings::ComPort which, bool quiet, std::FILE* out,
              std::FILE* err);

    PortCheck(const PortCheck&) = delete;
    PortCheck& operator=(const PortCheck&) = delete;

    /// Checks the port; returns the exit status. A signal ends the process
    /// from inside, once the port is released.
    int Run();

private:
    struct Proof {
        std::int32_t hz = 0;
        Ns narrowestNs = 0;
    };
    /// Why a ladder stopped, in the user's language; empty when it ran to its end.
    struct Ladder {
        Proof proof;
        std::string stop;
        bool couldNotProduce = false;
    };

    /// Opens the port to check and, unless it is busy, reads its view of CTS
    /// and starts its clock.
    meter::PortKeeper::Selection Open();
    bool LoopbackFollows();
    bool AwaitCts(binding::LineSample level, Ns limitNs);
    bool CountsOnceProven();
    Ns LineLagNs() const;
    RtsTrain::Outcome Drive(const RtsTrain::Shape& shape, const std::string& rung);
    Ladder ClimbRates();
    void NarrowPulses(Ladder& ladder);
    static std::string StopOf(const RtsTrain::Outcome& outcome, const std::string& rung);
    void TellRung(const std::string& rung, const RtsTrain::Outcome& outcome);
    int Conclude(const Ladder& ladder);
    int End(int status, std::int32_t hz);
    void Release();
    [[noreturn]] void EndBy(int signal);
    void Tell(std::string_view text);
    void Progress(std::string_view text);

    binding::PortLibrary& port_;
    readings::ComPort which_;
    bool quiet_;
    std::FILE* out_;
    std::FILE* err_;
    SignalPump pump_;
    meter::PortKeeper keeper_;
    /// What the keeper said while opening: the port's failure, or its blindness.
    std::string keeperSaid_;
    std::optional<binding::CtsView> view_;
    bool counts_ = false;
    std::optional<RtsTrain> train_;
    bool released_ = false;
};

} // namespace logger
