// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/SamplesPerTick.h"

#include <algorithm>
#include <cmath>

namespace meter {
namespace {

constexpr std::int64_t kTickNs = 1'000'000;

} // namespace

void SamplesPerTick::Clear() noexcept
{
    firstSample_.fill(0);
}

void SamplesPerTick::Enter(binding::ElapsedMs last, binding::ElapsedMs now, std::uint32_t sample) noexcept
{
    // The library's clock never goes back; one that did, or went wild, must
    // still not reach outside the table.
    const binding::ElapsedMs from = std::max<binding::ElapsedMs>(last, 0);
    const binding::ElapsedMs to = std::min(now, kTicks);
    for (binding::ElapsedMs tick = from + 1; tick <= to; ++tick) {
        firstSample_[static_cast<std::size_t>(tick)] = sample;
    }
}

std::int64_t SamplesPerTick::PassesIn(binding::ElapsedMs tick) const noexcept
{
    const auto at = static_cast<std::size_t>(tick);
    return std::max<std::int64_t>(std::int64_t{firstSample_[at + 1]} - firstSample_[at], 0);
}

Absences SamplesPerTick::AbsencesOfGate() const
{
    Absences absences;
    std::int64_t busiest = 0;
    for (binding::ElapsedMs tick = 0; tick < kTicks; ++tick) {
        busiest = std::max(busiest, PassesIn(tick));
    }
    if (busiest == 0) {
        absences.Add(Absences::kGateNs);
        return absences;
    }
    const double passNs = static_cast<double>(kTickNs) / static_cast<double>(busiest);
    absences.SetSampling(firstSample_[kTicks], passNs);
    const auto shortfallOf = [&](binding::ElapsedMs tick) {
        return kTickNs - std::llround(static_cast<double>(PassesIn(tick)) * passNs);
    };
    binding::ElapsedMs first = 0;
    while (PassesIn(first) == 0) {
        ++first;
    }
    binding::ElapsedMs last = kTicks - 1;
    while (PassesIn(last) == 0) {
        --last;
    }
    // An absence across empty ticks takes in the shortfall of the ticks on
    // either side; a tick between two such absences lends its own to both.
    const auto emptyAfter = [&](binding::ElapsedMs tick) { return tick < last && PassesIn(tick + 1) == 0; };
    const auto emptyBefore = [&](binding::ElapsedMs tick) { return tick > first && PassesIn(tick - 1) == 0; };
    // The ends of the gate: up to its first sample, and after its last, with
    // the shortfall of the tick each lies in unless an absence took it in.
    absences.AddAtStart(first * kTickNs + (emptyAfter(first) ? 0 : shortfallOf(first)));
    absences.AddAtEnd((kTicks - 1 - last) * kTickNs +
                      (last == first || emptyBefore(last) ? 0 : shortfallOf(last)));
    std::int64_t across = 0;
    for (binding::ElapsedMs tick = first; tick <= last; ++tick) {
        if (PassesIn(tick) == 0) {
            across += kTickNs;
            continue;
        }
        const std::int64_t shortfall = shortfallOf(tick);
        if (across > 0) {
            absences.Add(across + shortfall);
        } else if (!emptyAfter(tick) && tick != first && tick != last) {
            absences.Add(shortfall);
        }
        across = emptyAfter(tick) ? shortfall : 0;
    }
    return absences;
}

} // namespace meter
