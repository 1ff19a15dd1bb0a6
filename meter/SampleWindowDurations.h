// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "binding/PortLibrary.h"
#include "meter/Absences.h"

#include <array>
#include <cstdint>

namespace meter {

/// Where a gate's samples fell on the library's fine clock (TIMEREADNS),
/// read once every kPasses samples: a window of kPasses samples that took
/// longer than the quickest window of the gate held an absence of the
/// difference. An absence lies between two samples, so it falls whole into
/// one window, however short it is and wherever it recurs.
///
/// The quickest window stands for one without an absence: at the gate's some
/// 17 million samples a second a window lasts about 15 µs, far less than lies
/// between two stalls even of a busy virtual machine. A gate whose every
/// window held an absence would see only what some held beyond the others.
///
/// A library without the fine clock leaves the windows untimed.
class SampleWindowDurations {
public:
    /// Samples a window: the clock's cost spread over them stays a small
    /// part of a pass, and two absences seldom share a window.
    static constexpr std::uint32_t kPasses = 256;

    void Clear() noexcept;

    /// The hot path: before sample number `sample` (counted from 0), every
    /// kPasses-th reads the fine clock. One test and one rarely taken branch.
    void Note(std::uint32_t sample, binding::PortLibrary& port)
    {
        if (sample % kPasses == 0) [[unlikely]] {
            Stamp(port.TIMEREADNS(), sample);
        }
    }

    /// The gate ended after `samples` samples, now by `port`'s clock.
    void End(std::uint32_t samples, binding::PortLibrary& port);

    /// The fine clock at the latest stamp taken before sample number
    /// `sample` (counted from 0): a time before that sample began; -1 where
    /// there is none (no stamp yet, no fine clock).
    binding::ElapsedNs StampBeforeNs(std::uint32_t sample) const noexcept
    {
        if (untimed_ || stamps_ == 0) {
            return -1;
        }
        if (stampSample_ <= sample) {
            return stampNs_;
        }
        return stamps_ > 1 ? priorStampNs_ : -1;
    }
    /// Whether the gate was timed finely enough to tell its absences.
    bool Timed() const noexcept;

    /// The gate's samples and absences.
    Absences AbsencesOfGate() const;

private:
    /// Windows judged only at the end, once the quickest is known: by then
    /// their first ones have shown what a window without an absence takes.
    static constexpr std::size_t kSettling = 16;

    void Stamp(binding::ElapsedNs ns, std::uint32_t sample) noexcept;

    /// The most a window is taken to have lasted, whatever a lying fine clock
    /// says: far past any gate, and far below where a sum could overflow.
    static constexpr binding::ElapsedNs kLongestTookNs = 1000 * Absences::kGateNs;

    bool untimed_ = false;
    /// The latest stamps, for StampBeforeNs.
    std::uint32_t stamps_ = 0;
    std::uint32_t stampSample_ = 0;
    binding::ElapsedNs stampNs_ = 0;
    binding::ElapsedNs priorStampNs_ = 0;
    binding::ElapsedNs startNs_ = 0;
    binding::ElapsedNs lastNs_ = 0;
    std::uint32_t lastSample_ = 0;
    std::uint32_t samples_ = 0;
    std::size_t windows_ = 0;
    binding::ElapsedNs quickestNs_ = 0;
    std::array<binding::ElapsedNs, kSettling> settling_{};
    /// The absences of the windows after the settling ones, against the
    /// quickest window as far as the gate had come.
    Absences absences_;
    /// The last window, short of kPasses samples: its samples and its end.
    std::uint32_t tailSamples_ = 0;
    binding::ElapsedNs tailNs_ = 0;
};

} // namespace meter
