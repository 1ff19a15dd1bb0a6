// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "logger/MetricsSnapshot.h"

#include <chrono>
#include <string>
#include <string_view>

namespace logger {

/// A snapshot as a monitoring system reads it: Prometheus's text exposition
/// format (0.0.4), or OpenMetrics 1.0.0 for a scraper that asks for it.
///
///     plostera_frequency_hertz{port="COM2"} 440.003
///     plostera_frequency_uncertainty_hertz{port="COM2"} 0.002
///     plostera_reading_marked{port="COM2"} 0
///     plostera_reading_method{port="COM2",method="sampled"} 1
///     plostera_gates_total{port="COM2",outcome="good"} 12
///     plostera_gates_late_total{port="COM2"} 0
///     plostera_rises_total{port="COM2"} 7920.000 1765619467512
///     plostera_last_gate_timestamp_seconds 1765619467.512
///     plostera_build_info{version="1.00"} 1
///
/// The frequency is the precise one where the gate timed its rises, with
/// its uncertainty beside it, else the count (and no uncertainty).
/// A gate without a port publishes no frequency and no mark (a 0 would read
/// as a steady line); it shows in the gates' counter and the time of the
/// latest gate. Every number is written digit by digit, whatever the locale.
class MetricsText {
public:
    /// Textfile: Prometheus's text without the samples' own timestamps,
    /// which node_exporter's textfile collector refuses.
    enum class Format { Prometheus, OpenMetrics, Textfile };

    static std::string Render(const MetricsSnapshot& snapshot, Format format);
    /// The format an HTTP Accept header prefers: OpenMetrics when the
    /// scraper weighs it at least as high as plain text, else Prometheus's.
    static Format ForAccept(std::string_view accept);
    static std::string_view ContentType(Format format);

    /// A label's value in quotes, with backslash, quote and line feed escaped.
    static std::string LabelValue(std::string_view text);
    /// "1765619467.512": seconds since the epoch to the millisecond.
    static std::string Seconds(std::chrono::system_clock::time_point time);
};

} // namespace logger
