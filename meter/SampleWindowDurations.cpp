// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/SampleWindowDurations.h"

#include <algorithm>
#include <cmath>

namespace meter {

void SampleWindowDurations::Clear() noexcept
{
    *this = SampleWindowDurations();
}

void SampleWindowDurations::Stamp(binding::ElapsedNs ns, std::uint32_t sample) noexcept
{
    if (ns < 0) {
        untimed_ = true;
        return;
    }
    priorStampNs_ = stampNs_;
    stampNs_ = ns;
    stampSample_ = sample;
    ++stamps_;
    if (sample == 0) {
        // Before the first sample the gate has not begun to see the line.
        startNs_ = ns;
        lastNs_ = ns;
        return;
    }
    // A clock that goes back took no time; one that leaps took at most what
    // an absence can be (Absences bounds it again): no sum can overflow.
    const binding::ElapsedNs took = std::clamp<binding::ElapsedNs>(ns - lastNs_, 0, kLongestTookNs);
    lastNs_ = ns;
    lastSample_ = sample;
    quickestNs_ = windows_ == 0 ? took : std::min(quickestNs_, took);
    if (windows_ < kSettling) {
        settling_[windows_] = took;
    } else {
        absences_.Add(took - quickestNs_);
    }
    ++windows_;
}

void SampleWindowDurations::End(std::uint32_t samples, binding::PortLibrary& port)
{
    samples_ = samples;
    if (untimed_ || samples == 0) {
        return;
    }
    const binding::ElapsedNs ns = port.TIMEREADNS();
    untimed_ = ns < 0;
    // The time past the gate's end costs no count.
    tailSamples_ = samples - lastSample_;
    tailNs_ = std::max<binding::ElapsedNs>(std::min(ns, Absences::kGateNs) - lastNs_, 0);
}

bool SampleWindowDurations::Timed() const noexcept
{
    return !untimed_ && windows_ >= kSettling;
}

Absences SampleWindowDurations::AbsencesOfGate() const
{
    Absences absences = absences_;
    const double passNs = static_cast<double>(quickestNs_) / kPasses;
    absences.SetSampling(samples_, passNs);
    absences.AddAtStart(startNs_);
    for (const binding::ElapsedNs took : settling_) {
        absences.Add(took - quickestNs_);
    }
    // The passes after the last timed sample, at most the tail they follow.
    const double tailPassesNs = std::min(tailSamples_ * passNs, static_cast<double>(tailNs_));
    absences.AddAtEnd(tailNs_ - std::llround(tailPassesNs));
    return absences;
}

} // namespace meter
