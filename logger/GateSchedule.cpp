// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/GateSchedule.h"

namespace logger {

GateSchedule::GateSchedule(Clock::time_point first, Clock::duration cadence) : cadence_(cadence), due_(first)
{
}

void GateSchedule::StartedAt(Clock::time_point now)
{
    if (now - due_ > kLate) {
        ++notOnTime_;
    }
}

void GateSchedule::EndedAt(Clock::time_point now)
{
    // As a timer does: ticks that fell due while the logger was held up
    // (stopped, or a gate overran) are not made up for, only counted.
    due_ += cadence_;
    if (due_ < now) {
        const auto passed = (now - due_) / cadence_ + 1;
        due_ += passed * cadence_;
        notOnTime_ += static_cast<std::uint64_t>(passed);
    }
}

} // namespace logger
