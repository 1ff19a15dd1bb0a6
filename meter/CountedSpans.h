// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "meter/Reading.h"
#include "port/PortLibrary.h"

#include <cstdint>
#include <optional>

namespace meter {

/// What one gate learns from the port's own count of CTS changes, and the
/// reading it makes of it.
///
/// The gate notes every answer of CTSCOUNT it takes: at its start, at each
/// wake and once its second is over. Consecutive counts of one opening form a
/// span; a span ends where the port is switched, closed, or stops counting.
/// The reading is the rate over the time the spans cover, so an end that
/// comes late does not make it high, and a gate that spans a switch gives the
/// mean of both ports over the time each one counted.
///
/// The rate is half the changes per second: for a line whose rises and falls
/// alternate that is its rises per second, with half the error of counting
/// the rises alone (a square wave of a whole number of Hz reads exactly,
/// whatever the gate's length).
class CountedSpans {
public:
    /// One answer of CTSCOUNT; `count` is read only when the port counted.
    void Note(port::CountAnswer answer, const port::CtsCount& count);

    /// The gate's reading from everything noted. Marked where it may be
    /// wrong: the port merged changes, or the gate did not count one port
    /// throughout. With nothing counted at all it is a "no port" reading.
    Reading Finish();

    /// The time the spans cover, in ns, once Finish has run.
    std::int64_t CountedNs() const noexcept { return countedNs_; }

private:
    struct Span {
        port::CtsCount first;
        port::CtsCount last;
    };

    void CloseSpan();
    ReadingMark MarkOfCounted() const;
    ReadingMark MarkOfNothingCounted() const;

    std::optional<Span> open_;
    std::uint64_t changes_ = 0;
    std::int64_t countedNs_ = 0;
    int spans_ = 0;
    int notes_ = 0;
    port::CountAnswer lastAnswer_ = port::kNoPortOpen;
    bool merged_ = false;
    bool switched_ = false;
    bool closed_ = false;
    bool stopped_ = false;
    bool openedLate_ = false;
};

} // namespace meter
