// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/sim/SimLibrary.h"

#include "language/UserLanguage.h"
#include "libport/common/PortConfig.h"

#include <cstring>
#include <optional>
#include <string>

namespace libport::sim {

bool SimLibrary::open(const char* configText)
{
    std::string text = configText != nullptr ? configText : "";
    auto config = common::PortConfig::parse(text);
    bool opened = false;
    openError_.clear();
    if (!config) {
        openError_ = common::malformedConfigReason(text);
    } else if (openPort_ == config->portNumber) {
        opened = true;
    } else {
        closePort();
        if (settings_.isBusy(config->portNumber)) {
            openError_ = language::InUserLanguage(
                config->portName() + " je obsazen: simulovaný port uvedený v PORT_SIM_BUSY.",
                config->portName() + " is busy: a simulated port listed in PORT_SIM_BUSY.");
        } else {
            openPort_ = config->portNumber;
            line_ = settings_.lineOf(config->portNumber);
            counts_ = settings_.countsOn();
            const SimSettings::View view = settings_.view();
            blind_ = view.sight == SimSettings::View::Sight::None;
            cachePeriodNs_ = static_cast<std::uint64_t>(view.periodNs);
            ++opening_;
            changesBeforeOpening_ = line_.changesAt(common::MonotonicClock::nowNs());
            opened = true;
        }
    }
    trace("OPENCOM " + text + " -> " + (opened ? "1" : "0"));
    return opened;
}

std::int16_t SimLibrary::ctsCount(port_cts_count* count) const noexcept
{
    if (!openPort_)
        return -1;
    if (!counts_)
        return 0;
    // One clock reading for all three, so they are one consistent reading.
    const std::uint64_t now = common::MonotonicClock::nowNs();
    count->opening = opening_;
    // A driver that cannot see CTS reports it asserted and never counts a change.
    count->changes = blind_ ? 0U : static_cast<std::uint32_t>(line_.changesAt(now) - changesBeforeOpening_);
    count->level = blind_ ? std::int16_t{1} : line_.levelAt(now);
    count->at_ns = clock_.elapsedNsAt(now);
    return 1;
}

std::int16_t SimLibrary::ctsView(port_cts_view* view) const noexcept
{
    if (!openPort_)
        return -1;
    *view = port_cts_view{};
    if (blind_) {
        view->sight = PORT_SIGHT_NONE;
        view->counting = PORT_COUNTING_NONE;
    } else {
        view->sight = cachePeriodNs_ != 0 ? PORT_SIGHT_CACHED : PORT_SIGHT_FRESH;
        view->counting = counts_ ? PORT_COUNTING_DELTA : PORT_COUNTING_NONE;
        view->refresh_ns = static_cast<std::int64_t>(cachePeriodNs_);
    }
    std::strncpy(view->driver, "simulated", sizeof view->driver - 1);
    return 1;
}

void SimLibrary::close()
{
    closePort();
    trace("CLOSECOM");
}

void SimLibrary::closePort()
{
    openPort_.reset();
    line_ = SquareWave::steady(false);
    blind_ = false;
    cachePeriodNs_ = 0;
}

void SimLibrary::restartClock()
{
    clock_.restart();
    trace("TIMEINIT");
}

void SimLibrary::realtime(std::int16_t on)
{
    if (on != 0) {
        if (settings_.realtimeOn())
            realtime_.raise();
        ctsCalls_ = 0;
        traceCall("REALTIME", on);
        return;
    }
    // Restored whatever the variable says now: it may have changed since the raise.
    realtime_.restore();
    trace("REALTIME " + std::to_string(on) + " cts=" + std::to_string(ctsCalls_));
}

void SimLibrary::trace(std::string_view line)
{
    const std::optional<Trace::Fault> fault = trace_.append(settings_.tracePath(), line);
    if (!fault)
        return;
    const std::string why = std::string(" (") + std::strerror(fault->error) + ")";
    if (fault->kind == Trace::Fault::Kind::CannotOpen)
        settings_.reportOnce("PORT_SIM_TRACE",
                             "cannot be opened for appending" + why + "; calls are not traced");
    else
        settings_.reportOnce("PORT_SIM_TRACE",
                             "could not take a whole line" + why + "; such lines are left out whole");
}

void SimLibrary::traceCall(std::string_view name, std::int16_t level)
{
    trace(std::string(name) + " " + std::to_string(level));
}

} // namespace libport::sim
