// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace readings {

/// How a gate came by its count.
enum class ReadingMethod {
    Counted, ///< the port counted the rises itself
    Sampled, ///< the gate sampled CTS back to back
    NoPort,  ///< no port was open: nothing was measured
    Blind,   ///< the open port's driver cannot see CTS: nothing was measured
};

/// Every method, in the order in which the metrics list them; whatever
/// writes or reads every method goes through this list, so that a new one
/// reaches all of them.
inline constexpr std::array kReadingMethods{ReadingMethod::Counted, ReadingMethod::Sampled,
                                            ReadingMethod::NoPort, ReadingMethod::Blind};

/// What a reading is, for everything that sums, draws or publishes
/// readings: the statistics, the history's plot, the CSV's `marked`, the
/// metrics. Decided here only, by KindOf.
enum class ReadingKind {
    Good,   ///< measured, and not marked
    Marked, ///< measured, but it may be wrong
    NoPort, ///< nothing measured: no port was open
    Blind,  ///< nothing measured: the port's driver cannot see CTS
};

/// A reading's kind from its method and its mark. A gate that measured
/// nothing is never good nor marked, whatever its mark says: its 0 is no
/// value of any signal.
constexpr ReadingKind KindOf(ReadingMethod method, bool marked) noexcept
{
    switch (method) {
    case ReadingMethod::NoPort:
        return ReadingKind::NoPort;
    case ReadingMethod::Blind:
        return ReadingKind::Blind;
    case ReadingMethod::Counted:
    case ReadingMethod::Sampled:
        break;
    }
    return marked ? ReadingKind::Marked : ReadingKind::Good;
}

/// True for the kinds whose value is a frequency of the signal, good or
/// marked.
constexpr bool IsMeasurement(ReadingKind kind) noexcept
{
    return kind == ReadingKind::Good || kind == ReadingKind::Marked;
}

/// The method's one name, in the CSV's `method` column, the record's
/// `method` and the metrics' `method` label: "counted", "sampled", "none"
/// (no port) or "blind".
std::string_view NameOf(ReadingMethod method) noexcept;

/// The method of that name; none for a name no method has (a row another
/// tool wrote).
std::optional<ReadingMethod> MethodNamed(std::string_view name) noexcept;

} // namespace readings
