// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/sim/SimLibrary.h"

#include "language/UserLanguage.h"
#include "libport/common/PortConfig.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

namespace libport::sim {

bool SimLibrary::Open(const char* configText)
{
    std::string text = configText != nullptr ? configText : "";
    auto config = common::PortConfig::Parse(text);
    bool opened = false;
    openError_.clear();
    if (!config) {
        openError_ = common::MalformedConfigReason(text);
    } else if (openPort_ == config->portNumber) {
        opened = true;
    } else {
        ClosePort();
        if (settings_.IsBusy(config->portNumber)) {
            openError_ = language::InUserLanguage(
                config->PortName() + " je obsazen: simulovaný port uvedený v PORT_SIM_BUSY.",
                config->PortName() + " is busy: a simulated port listed in PORT_SIM_BUSY.");
        } else {
            openPort_ = config->portNumber;
            line_ = settings_.LineOf(config->portNumber);
            counts_ = settings_.CountsOn();
            const SimSettings::View view = settings_.CurrentView();
            blind_ = view.sight == SimSettings::View::Sight::None;
            cachePeriodNs_ = static_cast<std::uint64_t>(view.periodNs);
            seesAfresh_ = !blind_ && cachePeriodNs_ == 0;
            ++opening_;
            changesBeforeOpening_ = line_.ChangesAt(common::MonotonicClock::NowNs());
            changesTimed_ = changesBeforeOpening_;
            opened = true;
        }
    }
    WriteTrace("OPENCOM " + text + " -> " + (opened ? "1" : "0"));
    return opened;
}

port_count_answer SimLibrary::CtsCount(port_cts_count* count) const noexcept
{
    if (!openPort_) {
        return PORT_NO_PORT;
    }
    if (!counts_) {
        return PORT_SAMPLES;
    }
    // One clock reading for all three, so they are one consistent reading.
    const std::uint64_t now = common::MonotonicClock::NowNs();
    count->opening = opening_;
    // A driver that cannot see CTS reports it asserted and never counts a change.
    count->changes = blind_ ? 0U : static_cast<std::uint32_t>(line_.ChangesAt(now) - changesBeforeOpening_);
    count->level = blind_ ? std::int16_t{1} : line_.LevelAt(now);
    count->at_ns = clock_.ElapsedNsAt(now);
    return PORT_COUNTS;
}

std::int16_t SimLibrary::ReadCtsView(port_cts_view* view) const noexcept
{
    if (!openPort_) {
        return -1;
    }
    *view = port_cts_view{};
    if (blind_) {
        view->sight = PORT_SIGHT_NONE;
        view->counting = PORT_COUNTING_NONE;
    } else {
        view->sight = cachePeriodNs_ != 0 ? PORT_SIGHT_CACHED : PORT_SIGHT_FRESH;
        view->counting = counts_ ? PORT_COUNTING_DELTA : PORT_COUNTING_NONE;
        view->refresh_ns = static_cast<std::int64_t>(cachePeriodNs_);
        // A phase between two refreshes never shows; a fresh sample or the
        // exact count shows every phase (nothing to state).
        view->shortest_phase_ns = static_cast<std::int64_t>(cachePeriodNs_);
    }
    std::strncpy(view->driver, "simulated", sizeof view->driver - 1);
    if (auto proof = proofs_.find(*openPort_); proof != proofs_.end()) {
        view->proven_hz = proof->second.first;
        view->shortest_phase_ns = proof->second.second;
    }
    return 1;
}

std::int16_t SimLibrary::KeepProof(std::int32_t hz, std::int64_t narrowestNs)
{
    if (!openPort_) {
        return -1;
    }
    if (hz <= 0) {
        proofs_.erase(*openPort_);
    } else {
        proofs_[*openPort_] = {hz, narrowestNs};
    }
    return 1;
}

std::int16_t SimLibrary::CtsWait(std::int16_t level, std::int32_t timeoutUs) const noexcept
{
    // As the serial library: only a port whose count is there to be trusted
    // tells of its changes. A sampling gate that slept in these waits would
    // lose the changes that come while it samples and waits again.
    if (!openPort_ || blind_ || !counts_) {
        return -1;
    }
    constexpr std::int64_t longestUs = 1'000'000;
    const std::uint64_t now = common::MonotonicClock::NowNs();
    const std::uint64_t deadline =
        now + static_cast<std::uint64_t>(std::clamp<std::int64_t>(timeoutUs, 0, longestUs)) * 1000U;
    // The instant from which a sample shows a level other than `level`: the
    // next change of the line, or for a cached status the refresh that shows
    // the line changed (a change and its return between two refreshes never shows).
    const auto shown = [&](std::uint64_t at) {
        return line_.LevelAt(cachePeriodNs_ == 0 ? at : at - at % cachePeriodNs_);
    };
    std::optional<std::uint64_t> at = now;
    while (at && *at <= deadline && shown(*at) == level) {
        at = line_.NextChangeAfter(*at);
        if (at && cachePeriodNs_ != 0 && *at % cachePeriodNs_ != 0) {
            *at += cachePeriodNs_ - *at % cachePeriodNs_;
        }
    }
    const bool changes = at && *at <= deadline;
    const std::uint64_t until = changes ? *at : deadline;
    timespec wake{static_cast<time_t>(until / 1'000'000'000U), static_cast<long>(until % 1'000'000'000U)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
    return changes ? 1 : 0;
}

std::int32_t SimLibrary::TimedEdges(port_cts_edge* edges, std::int32_t capacity) noexcept
{
    // Timed where the port counts, and a cached status counts exactly too:
    // the count is the driver's own, not its samples'.
    if (!openPort_ || blind_ || !counts_) {
        return -1;
    }
    if (edges == nullptr || capacity < 1) {
        return 0;
    }
    const std::uint64_t now = common::MonotonicClock::NowNs();
    const std::uint64_t latest = line_.ChangesAt(now);
    const std::uint64_t given =
        std::min<std::uint64_t>(latest - changesTimed_, static_cast<std::uint64_t>(capacity));
    std::int32_t filled = 0;
    line_.VisitChanges(latest - given + 1, given, now, [&](std::uint64_t change, std::uint64_t at) {
        edges[filled++] = port_cts_edge{
            .opening = opening_,
            .change = static_cast<std::uint32_t>(change - changesBeforeOpening_),
            // High after an even number of changes, as the line's level.
            .level = static_cast<std::int16_t>((change & 1U) ^ 1U),
            .at_ns = clock_.ElapsedNsAt(at),
            .within_ns = 0,
        };
    });
    changesTimed_ = latest;
    return filled;
}

void SimLibrary::Close()
{
    ClosePort();
    WriteTrace("CLOSECOM");
}

void SimLibrary::ClosePort()
{
    openPort_.reset();
    line_ = DriftingWave(SquareWave::Steady(false));
    blind_ = false;
    cachePeriodNs_ = 0;
    seesAfresh_ = true;
}

void SimLibrary::RestartClock()
{
    clock_.Restart();
    WriteTrace("TIMEINIT");
}

void SimLibrary::Realtime(std::int16_t on)
{
    if (on != 0) {
        if (settings_.RealtimeOn()) {
            realtime_.Raise();
        }
        ctsCalls_ = 0;
        TraceCall("REALTIME", on);
        return;
    }
    // Restored whatever the variable says now: it may have changed since the raise.
    realtime_.Restore();
    WriteTrace("REALTIME " + std::to_string(on) + " cts=" + std::to_string(ctsCalls_));
}

void SimLibrary::WriteTrace(std::string_view line)
{
    const std::optional<Trace::Fault> fault = trace_.Append(settings_.TracePath(), line);
    if (!fault) {
        return;
    }
    const std::string why = std::string(" (") + std::strerror(fault->error) + ")";
    if (fault->kind == Trace::Fault::Kind::CannotOpen) {
        settings_.ReportOnce("PORT_SIM_TRACE",
                             "cannot be opened for appending" + why + "; calls are not traced");
    } else {
        settings_.ReportOnce("PORT_SIM_TRACE",
                             "could not take a whole line" + why + "; such lines are left out whole");
    }
}

void SimLibrary::TraceCall(std::string_view name, std::int16_t level)
{
    WriteTrace(std::string(name) + " " + std::to_string(level));
}

} // namespace libport::sim
