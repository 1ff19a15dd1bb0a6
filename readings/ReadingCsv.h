// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "readings/ReadingRecord.h"
#include "readings/RecordedReading.h"

#include <chrono>
#include <string>
#include <string_view>

namespace readings {

/// Readings as CSV (RFC 4180), one line each under a header line:
///
///     time,port,hz,method,marked,note,frequency_hz,uncertainty_hz
///     2026-12-13T09:41:07.512Z,COM2,440,sampled,0,,,
///     2026-12-13T09:41:09.012Z,COM1,50,counted,0,,50.003,0.002
///
/// the time in ISO 8601 UTC to the millisecond, the port as COMn, the
/// reading as an integer, the method by its one name (NameOf: `counted`,
/// `sampled`, `none` for no port, `blind` for a port that cannot see CTS),
/// 1 for a reading that is not good (marked, or nothing measured), the
/// reading's note: the limit the port states for its readings where it
/// states one (so that a good reading of such a port says how far it
/// holds), then the mark's note; and the frequency timed from the instants
/// of the rises with as many decimals as its uncertainty warrants, and that
/// uncertainty, both empty where the gate timed too few rises. The precise
/// columns come last, so that scripts written for the first six read on.
/// Nothing depends on the locale: every number is written digit by digit,
/// with no grouping and no decimal comma.
class ReadingCsv {
public:
    /// A file ends its lines with CR LF, as RFC 4180 has it; a text stream
    /// for the tools of a terminal with LF.
    enum class LineEnd { CrLf, Lf };

    static constexpr std::string_view kHeader = "time,port,hz,method,marked,note,frequency_hz,uncertainty_hz";

    explicit ReadingCsv(LineEnd lineEnd) : lineEnd_(lineEnd == LineEnd::CrLf ? "\r\n" : "\n") {}

    std::string Header() const;
    std::string Line(const RecordedReading& entry) const;
    /// The header and every reading the record keeps, oldest first.
    std::string Document(const ReadingRecord& record) const;
    /// The header and the readings taken from `from` up to `to`, both included.
    std::string Document(const ReadingRecord& record, std::chrono::system_clock::time_point from,
                         std::chrono::system_clock::time_point to) const;

    /// "2026-12-13T09:41:07.512Z"
    static std::string Time(std::chrono::system_clock::time_point time);
    /// The text as one field: in double quotes, with each quote doubled, when
    /// it holds a comma, a quote or a line break; else as it is.
    static std::string Field(std::string_view text);

private:
    std::string_view lineEnd_;
};

} // namespace readings
