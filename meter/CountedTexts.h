// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace meter {

/// What CountedSpans says in the user's language: each sentence of the note
/// that marks a counted gate's reading, one per reason it may be wrong.
class CountedTexts {
public:
    /// The library's times or counts contradict its clock.
    static std::string AnswersThatCannotBe();
    /// Two counts so far apart that the 32-bit counter may have wrapped.
    static std::string CounterMayHaveWrapped();
    /// Changes so close together that the port merged them.
    static std::string ChangesMerged();
    /// The level moved while the count stood still.
    static std::string CountStood();
    /// The counts around the second's end lay `apartNs` apart: the reading
    /// is an estimate, the true rises anywhere from `least` to `most`.
    static std::string SecondEstimated(std::int64_t apartNs, std::int64_t least, std::int64_t most);
    /// No count came a second after the first, which came `lateNs` into the
    /// gate: the reading is the mean rate over `countedMs`.
    static std::string SecondNeverBounded(std::int64_t lateNs, std::int64_t countedMs);
    static std::string PortSwitched();
    static std::string PortClosed();
    /// The count could not be read `times` times and was read again.
    static std::string CountsFailed(int times);
    static std::string CountingStopped();
    static std::string OpenedLate();
    /// A gate cut short: what its reading rests on, `countedMs` of counting.
    static std::string RestsOnlyOn(std::int64_t countedMs);
    /// A gate cut short before anything was counted.
    static std::string NothingCounted();

    /// Why a gate without a single count measured nothing: a port that was
    /// open but never gave a count, no port open, or a port opened only
    /// after the gate began.
    static std::string NeverCounted();
    static std::string NoPortOpen();
    static std::string NoPortAtTheStart();
};

} // namespace meter
