// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/PortCheck.h"

#include "language/UserLanguage.h"
#include "process/SigpipePolicy.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <utility>

namespace logger {
namespace {

using Verdict = RtsTrain::Verdict;
using Clock = std::chrono::steady_clock;

// Pulses and toggles that let a counting port prove its count (CtsCounter's rule).
constexpr int kProvingToggles = 150;
constexpr std::int32_t kProvingToggleMs = 2;
// Tries of a rung before it counts as failed.
constexpr int kTriesPerRung = 3;
// Plain toggles that show CTS following RTS.
constexpr int kFollowTries = 3;
// A rate's train lasts about a quarter of a second, at least this many rises.
constexpr long kLeastRises = 10;
constexpr long kRisesPerSecond = 4;
// Narrow pulses on a cached port are each seen by chance: many make a miss sure.
constexpr long kPulseRises = 60;
// A train slower than this share of its rate was not produced at that rate.
constexpr double kLeastShareOfRate = 0.9;
// Pulses that come out longer than this many times the asked width were not narrowed.
constexpr RtsTrain::Ns kWidestPulseFactor = 2;
constexpr RtsTrain::Ns kNsPerS = 1'000'000'000;

std::string Microseconds(RtsTrain::Ns ns)
{
    return std::to_string((ns + 999) / 1000) + " µs";
}

std::string RateRung(std::int32_t hz)
{
    return std::to_string(hz) + " Hz";
}

std::string PulseRung(RtsTrain::Ns ns)
{
    return language::InUserLanguage("impulz ", "pulse ") + Microseconds(ns);
}

} // namespace

PortCheck::PortCheck(binding::PortLibrary& port, readings::ComPort which, bool quiet, std::FILE* out,
                     std::FILE* err)
    : port_(port), which_(which), quiet_(quiet), out_(out), err_(err),
      pump_([this](int signal) { EndBy(signal); }),
      keeper_(
          port,
          [this](std::string_view text, std::string_view reasons) {
              keeperSaid_ += "plostera-log: " + std::string(text) + "\n";
              if (!reasons.empty()) {
                  keeperSaid_ += std::string(reasons) + "\n";
              }
          },
          [] {})
{
    // A reader that goes away shows as EPIPE from a write, so that the port
    // is released before the check ends as SIGPIPE would have ended it.
    process::SigpipePolicy::IgnoreAlsoInChildren();
}

int PortCheck::Run()
{
    const std::string name(readings::NameOf(which_));
    const meter::PortKeeper::Selection selection = Open();
    if (selection == meter::PortKeeper::Selection::Busy) {
        std::fputs(keeperSaid_.c_str(), err_);
        return End(kExitPortFailed, 0);
    }
    if (selection == meter::PortKeeper::Selection::Blind) {
        std::fputs(keeperSaid_.c_str(), err_);
        Tell(
            language::InUserLanguage(name + ": ovladač portu CTS nevidí, kontrolu nelze provést.",
                                     name + ": the port's driver cannot see CTS; the check cannot be made."));
        return End(kExitNoLoopback, 0);
    }
    if (!LoopbackFollows()) {
        const std::string within = std::to_string((kFollowNs + LineLagNs()) / 1'000'000) + " ms";
        Tell(language::InUserLanguage(
            name + ": CTS nesleduje RTS (do " + within + "): propojka RTS–CTS chybí. Kontrola končí.",
            name + ": CTS does not follow RTS (within " + within + "): no loopback plug. The check stops."));
        return End(kExitNoLoopback, 0);
    }
    counts_ = CountsOnceProven();
    Tell(language::InUserLanguage(name + ": CTS sleduje RTS, propojka je zapojena.",
                                  name + ": CTS follows RTS: the loopback plug is there."));
    Tell(counts_ ? language::InUserLanguage(
                       "Port sám počítá změny CTS: kontrola srovnává jeho počet se vzestupy, které vyslala.",
                       "The port counts the changes of CTS itself: the check compares its count with the "
                       "rises it drove.")
                 : language::InUserLanguage(
                       "Port se vzorkuje: kontrola srovnává vzorky se vzestupy, které vyslala.",
                       "The port is sampled: the check compares the samples with the rises it drove."));
    // The settling time covers the port's lag behind the line (a cached status).
    train_.emplace(port_, pump_, 1'000'000 + LineLagNs());
    Ladder ladder = ClimbRates();
    if (ladder.proof.hz > 0) {
        NarrowPulses(ladder);
    }
    return Conclude(ladder);
}

meter::PortKeeper::Selection PortCheck::Open()
{
    const meter::PortKeeper::Selection selection = keeper_.SelectPort(which_);
    if (selection == meter::PortKeeper::Selection::Busy) {
        return selection;
    }
    binding::CtsView view{};
    if (port_.CTSVIEW(&view) == 1) {
        view_ = view;
    }
    // A gate begins: a counting port's count is made sure of.
    port_.TIMEINIT();
    return selection;
}

PortCheck::Ns PortCheck::LineLagNs() const
{
    // A cached status may trail the line by one refresh; a sample that asks
    // the device takes its round trip.
    return view_ ? 2 * view_->refresh_ns : 0;
}

bool PortCheck::AwaitCts(binding::LineSample level, Ns limitNs)
{
    const auto deadline = Clock::now() + std::chrono::nanoseconds(limitNs);
    while (port_.CTS() != level) {
        if (Clock::now() > deadline) {
            return false;
        }
        pump_();
    }
    return true;
}

bool PortCheck::LoopbackFollows()
{
    const Ns limit = kFollowNs + LineLagNs();
    // RTS is off (the working levels): CTS must be off too, and stay with RTS.
    if (!AwaitCts(0, limit)) {
        return false;
    }
    for (int i = 0; i < kFollowTries; ++i) {
        port_.RTS(1);
        if (!AwaitCts(1, limit)) {
            return false;
        }
        port_.RTS(0);
        if (!AwaitCts(0, limit)) {
            return false;
        }
    }
    return true;
}

bool PortCheck::CountsOnceProven()
{
    binding::CtsCount count{};
    if (port_.CTSCOUNT(&count) == binding::kPortCounts) {
        return true;
    }
    // A driver that counts, or one the library does not know, may prove its
    // count once CTS moves: slow toggles give it the chance.
    const bool mayCount =
        !view_ || view_->counting == PORT_COUNTING_DELTA || view_->counting == PORT_COUNTING_LEVEL;
    for (int i = 0; mayCount && i < kProvingToggles; ++i) {
        port_.RTS(static_cast<binding::LineLevel>(i % 2 == 0 ? 1 : 0));
        pump_.Wait(kProvingToggleMs);
        if (i % 2 == 1 && port_.CTSCOUNT(&count) == binding::kPortCounts) {
            return true;
        }
    }
    port_.RTS(0);
    return false;
}

RtsTrain::Outcome PortCheck::Drive(const RtsTrain::Shape& shape, const std::string& rung)
{
    RtsTrain::Outcome outcome;
    // A rung fails when every try fails: a stall of the machine is not the port's limit.
    for (int tries = 0; tries < kTriesPerRung && outcome.verdict != Verdict::Exact; ++tries) {
        // Each try starts as a gate does: the count's interrupt made sure
        // of, the thread raised for the train's fraction of a second.
        port_.TIMEINIT();
        pump_.Wait(1);
        port_.REALTIME(1);
        outcome = counts_ ? train_->Counted(shape) : train_->Sampled(shape);
        port_.REALTIME(0);
        TellRung(rung, outcome);
    }
    return outcome;
}

PortCheck::Ladder PortCheck::ClimbRates()
{
    Ladder ladder;
    for (const std::int32_t hz : kRatesHz) {
        const Ns period = kNsPerS / hz;
        const RtsTrain::Shape shape{period, period / 2, std::max(kLeastRises, hz / kRisesPerSecond)};
        const RtsTrain::Outcome outcome = Drive(shape, RateRung(hz));
        const bool produced =
            outcome.verdict != Verdict::NotProduced && outcome.achievedHz >= kLeastShareOfRate * hz;
        if (outcome.verdict != Verdict::Exact || !produced) {
            ladder.couldNotProduce = !produced;
            ladder.stop = StopOf(outcome, RateRung(hz));
            return ladder;
        }
        // No more than the rate asked for, nor than the train kept up.
        ladder.proof.hz = std::min(hz, static_cast<std::int32_t>(std::floor(outcome.achievedHz)));
        ladder.proof.narrowestNs = outcome.phaseNs;
    }
    return ladder;
}

void PortCheck::NarrowPulses(Ladder& ladder)
{
    const Ns low = kNsPerS / (2 * ladder.proof.hz);
    for (const Ns width : kPulsesNs) {
        if (width >= ladder.proof.narrowestNs) {
            continue;
        }
        const RtsTrain::Outcome outcome = Drive({width + low, width, kPulseRises}, PulseRung(width));
        if (outcome.verdict != Verdict::Exact) {
            return;
        }
        ladder.proof.narrowestNs = std::min(ladder.proof.narrowestNs, outcome.highNs);
        if (outcome.highNs > kWidestPulseFactor * width) {
            return; // narrower pulses cannot be driven from here
        }
    }
}

std::string PortCheck::StopOf(const RtsTrain::Outcome& outcome, const std::string& rung)
{
    switch (outcome.verdict) {
    case Verdict::Missed: {
        const std::string seen = std::to_string(outcome.seen);
        const std::string produced = std::to_string(outcome.produced);
        return language::InUserLanguage(
            "při " + rung + " port ukázal " + seen + " z " + produced + " vzestupů",
            "at " + rung + " the port showed " + seen + " of " + produced + " rises");
    }
    case Verdict::CountLost:
        return language::InUserLanguage("při " + rung + " port přestal počítat",
                                        "at " + rung + " the port stopped counting");
    case Verdict::NotProduced:
    case Verdict::Exact:
        break;
    }
    return language::InUserLanguage(rung + " nešlo z uživatelského prostoru vytvořit",
                                    rung + " could not be produced from user space");
}

void PortCheck::TellRung(const std::string& rung, const RtsTrain::Outcome& outcome)
{
    std::string verdict;
    switch (outcome.verdict) {
    case Verdict::Exact:
        verdict = language::InUserLanguage("přesně", "exact");
        break;
    case Verdict::Missed:
        verdict = language::InUserLanguage("nepřesně", "not exact");
        break;
    case Verdict::NotProduced:
        verdict = language::InUserLanguage("nevytvořeno", "not produced");
        break;
    case Verdict::CountLost:
        verdict = language::InUserLanguage("počet ztracen", "count lost");
        break;
    }
    const std::string seen = std::to_string(outcome.seen);
    const std::string produced = std::to_string(outcome.produced);
    const std::string driven = std::to_string(std::lround(outcome.achievedHz)) + " Hz";
    const std::string longest = Microseconds(outcome.phaseNs);
    Progress(language::InUserLanguage("  " + rung + ": " + seen + " z " + produced + " vzestupů, " + verdict +
                                          " (vysláno " + driven + ", fáze do " + longest + ")",
                                      "  " + rung + ": " + seen + " of " + produced + " rises, " + verdict +
                                          " (driven at " + driven + ", phases up to " + longest + ")"));
}

int PortCheck::Conclude(const Ladder& ladder)
{
    const std::string name(readings::NameOf(which_));
    const char* trouble = port_.OPENERROR();
    if (trouble != nullptr && *trouble != '\0') {
        std::fprintf(err_, "%s\n", trouble);
        Tell(language::InUserLanguage(
            name + ": zařízení během kontroly přestalo odpovídat; nic se neukládá.",
            name + ": the device stopped answering during the check; nothing is kept."));
        return End(kExitPortFailed, 0);
    }
    const Proof& proof = ladder.proof;
    if (proof.hz == 0) {
        // What an earlier check proved no longer holds.
        port_.CTSPROVEN(0, 0);
        Tell(language::InUserLanguage(
            "Ani nejnižší stupeň (" + RateRung(kRatesHz[0]) + ") port nedal přesně: " + ladder.stop +
                ". Nic není prokázáno, dřívější profil je zapomenut.",
            "Not even the lowest rung (" + RateRung(kRatesHz[0]) + ") came through exactly: " + ladder.stop +
                ". Nothing is proven; any earlier profile is forgotten."));
        return End(kExitNothingProven, 0);
    }
    const std::string hz = RateRung(proof.hz);
    Tell(language::InUserLanguage("Nejvyšší kmitočet, který port dává přesně: " + hz +
                                      " (obdélníkový signál).",
                                  "Highest rate the port gives exactly: " + hz + " (a square wave)."));
    Tell(language::InUserLanguage(
        "Nejužší impulz, který port dává přesně: " + Microseconds(proof.narrowestNs) + ".",
        "Narrowest pulse the port gives exactly: " + Microseconds(proof.narrowestNs) + "."));
    if (!ladder.stop.empty()) {
        Tell(language::InUserLanguage("Výš už ne: " + ladder.stop + ".", "Above it: " + ladder.stop + "."));
    }
    if (ladder.couldNotProduce || ladder.stop.empty()) {
        Tell(language::InUserLanguage(
            "To je přesné až po to, co kontrola dokázala z uživatelského prostoru vytvořit (volání na každou "
            "hranu, u převodníku USB řídicí přenos): port možná zvládne víc, víc to ale nedokazuje.",
            "That is exact up to what the check could produce from user space (a call per edge; on a USB "
            "adapter a control transfer): the port may give more, but this proves no more."));
    }
    if (port_.CTSPROVEN(proof.hz, proof.narrowestNs) != 1) {
        Tell(language::InUserLanguage(
            "Profil nelze uložit: převodník nemá stálou identitu, nebo do složky stavu nelze zapisovat.",
            "The profile cannot be kept: the adapter has no stable identity, or the state folder cannot be "
            "written."));
        return End(kExitNotKept, proof.hz);
    }
    Tell(language::InUserLanguage(
        "Uloženo jako profil tohoto převodníku: plostera i plostera-log označí údaje "
        "nad " +
            hz + ".",
        "Kept as this adapter's profile: plostera and plostera-log mark readings above " + hz + "."));
    return End(kExitProven, proof.hz);
}

int PortCheck::End(int status, std::int32_t hz)
{
    Release();
    // For scripts: the proven rate, a plain number, the last line.
    std::fprintf(out_, "%d\n", static_cast<int>(hz));
    if (std::fflush(out_) == 0 && std::ferror(out_) == 0) {
        return status;
    }
    // A reader that went away ends the check as SIGPIPE would have, once
    // the port is released; any other failure is said.
    const int error = errno;
    if (error == EPIPE) {
        SignalPump::EndProcessBy(SIGPIPE);
    }
    std::fprintf(err_, "plostera-log: %s%s\n",
                 language::InUserLanguage("standardní výstup: ", "standard output: ").c_str(),
                 std::strerror(error));
    return kExitPortFailed;
}

void PortCheck::Release()
{
    if (std::exchange(released_, true)) {
        return;
    }
    // Every output off, then the port closed: as the meter ends.
    keeper_.Release();
}

void PortCheck::EndBy(int signal)
{
    Release();
    std::fflush(nullptr);
    SignalPump::EndProcessBy(signal);
}

void PortCheck::Tell(std::string_view text)
{
    std::fprintf(out_, "%.*s\n", static_cast<int>(text.size()), text.data());
    // Nobody reads any more: the check ends now, not after its ladder.
    if (std::fflush(out_) != 0 && errno == EPIPE) {
        EndBy(SIGPIPE);
    }
}

void PortCheck::Progress(std::string_view text)
{
    if (!quiet_) {
        std::fprintf(err_, "plostera-log: %.*s\n", static_cast<int>(text.size()), text.data());
    }
}

} // namespace logger
