// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/MetricsText.h"

#include "readings/RecordedReading.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

namespace logger {
namespace {

// The Prometheus text exposition format 0.0.4; ContentType also gives it for any format that is
// not OpenMetrics.
constexpr std::string_view kPrometheusType = "text/plain; version=0.0.4; charset=utf-8";
constexpr std::string_view kOpenMetricsType = "application/openmetrics-text; version=1.0.0; charset=utf-8";

/// The family's head: HELP and TYPE, and in OpenMetrics its UNIT. An
/// OpenMetrics counter family is named without its samples' `_total`, and
/// build information is of the type `info`, named without `_info`.
class FamilyWriter {
public:
    // Appends to the caller's string through a reference, so that string must outlive the writer.
    FamilyWriter(std::string& out, MetricsText::Format format) : out_(out), format_(format) {}

    // In OpenMetrics "plostera_gates_total" (counter) is headed "plostera_gates" and
    // "plostera_build_info" (info) "plostera_build", while their samples keep the full names. The
    // Prometheus text has no info type, so it writes gauge; UNIT lines appear only in OpenMetrics
    // and only for a non-empty unit.
    void Head(std::string_view name, std::string_view type, std::string_view unit, std::string_view help)
    {
        std::string_view family = name;
        if (format_ == MetricsText::Format::OpenMetrics) {
            if (type == "counter" && family.ends_with("_total")) {
                family.remove_suffix(std::string_view("_total").size());
            } else if (type == "info" && family.ends_with("_info")) {
                family.remove_suffix(std::string_view("_info").size());
            }
        } else if (type == "info") {
            type = "gauge";
        }
        Line("# HELP ", family, help);
        Line("# TYPE ", family, type);
        if (format_ == MetricsText::Format::OpenMetrics && !unit.empty()) {
            Line("# UNIT ", family, unit);
        }
    }

    // The labels come already joined, without braces, which are left out when the labels are
    // empty: ("x", "port=\"COM2\"", "1") gives x{port="COM2"} 1.
    void Sample(std::string_view name, std::string_view labels, std::string_view value,
                std::string_view timestamp = {})
    {
        out_.append(name);
        if (!labels.empty()) {
            out_.append("{").append(labels).append("}");
        }
        out_.append(" ").append(value);
        if (!timestamp.empty()) {
            out_.append(" ").append(timestamp);
        }
        out_.append("\n");
    }

    MetricsText::Format Format() const noexcept { return format_; }

private:
    void Line(std::string_view what, std::string_view family, std::string_view text)
    {
        out_.append(what).append(family).append(" ").append(text).append("\n");
    }

    std::string& out_;
    MetricsText::Format format_;
};

// The value is quoted and escaped by LabelValue; the name is written as given.
std::string Label(std::string_view name, std::string_view value)
{
    return std::string(name) + "=" + MetricsText::LabelValue(value);
}

// Joins with commas and no braces: {a, b} gives "a,b", an empty list "".
std::string Labels(std::initializer_list<std::string> labels)
{
    std::string joined;
    for (const std::string& label : labels) {
        joined += (joined.empty() ? "" : ",") + label;
    }
    return joined;
}

// Called only for a measurement. The uncertainty family appears only when the gate timed its
// rises, and the limit only when the port states one, so either series may come and go between
// scrapes.
void LatestReading(FamilyWriter& writer, const readings::RecordedReading& latest)
{
    const readings::Reading& reading = latest.reading;
    // No method label: a port that goes from sampling to counting keeps its
    // series; how the reading was taken is plostera_reading_method's.
    const std::string labels = Label("port", readings::NameOf(latest.port));
    // The precise value where the gate timed its rises, in the same series
    // as the count: a port that times them only now and then keeps it.
    writer.Head("plostera_frequency_hertz", "gauge", "hertz",
                "Latest reading: the frequency timed from the instants of the rises where the gate timed "
                "them, else the rises of CTS counted in the one-second gate.");
    writer.Sample("plostera_frequency_hertz", labels,
                  reading.precise ? reading.precise->ValueText() : std::to_string(reading.hz));
    if (reading.precise) {
        writer.Head("plostera_frequency_uncertainty_hertz", "gauge", "hertz",
                    "How far the timed plostera_frequency_hertz may be off: the frequency lies within it "
                    "plus or minus this. Absent where the frequency is a count of whole hertz.");
        writer.Sample("plostera_frequency_uncertainty_hertz", labels, reading.precise->UncertaintyText());
    }
    writer.Head("plostera_reading_marked", "gauge", "",
                "1 when the latest reading may be low (the system held the gate up), else 0.");
    writer.Sample("plostera_reading_marked", labels, reading.mark.marked ? "1" : "0");
    // The port's limit, where it states one: a good reading holds only below it.
    if (reading.limitHz > 0) {
        writer.Head(
            "plostera_reading_limit_hertz", "gauge", "hertz",
            "The rate up to which the port gives the latest reading right (its driver's model, or the "
            "user's loopback check); absent where the port states none.");
        writer.Sample("plostera_reading_limit_hertz", labels, std::to_string(reading.limitHz));
    }
}

// All four outcomes are written every time, zeros included, so the set of series never changes.
void GateCounts(FamilyWriter& writer, const MetricsSnapshot& snapshot)
{
    const std::string port = Label("port", readings::NameOf(snapshot.port));
    writer.Head(
        "plostera_gates_total", "counter", "",
        "Gates ended, by outcome: good, marked (may be low), no_port (no port open: nothing measured) "
        "or blind (the port cannot see CTS: nothing measured).");
    const std::pair<std::string_view, std::uint64_t> counts[] = {{"good", snapshot.goodGates},
                                                                 {"marked", snapshot.markedGates},
                                                                 {"no_port", snapshot.noPortGates},
                                                                 {"blind", snapshot.blindGates}};
    for (const auto& [outcome, count] : counts) {
        writer.Sample("plostera_gates_total", Labels({port, Label("outcome", outcome)}),
                      std::to_string(count));
    }
}

/// How the latest gate took its reading: one series per method, 1 for the
/// latest gate's and 0 for the others, so that the set of series stays the
/// same whichever way the port measures.
void MethodGauge(FamilyWriter& writer, const readings::RecordedReading& latest)
{
    writer.Head("plostera_reading_method", "gauge", "",
                "1 for how the latest gate took its reading (counted by the port, sampled, none: no port, "
                "blind: the port cannot see CTS), 0 for the others.");
    const std::string port = Label("port", readings::NameOf(latest.port));
    // Every method in kReadingMethods gets a series; the latest gate's method gets 1.
    for (const readings::ReadingMethod method : readings::kReadingMethods) {
        writer.Sample("plostera_reading_method", Labels({port, Label("method", readings::NameOf(method))}),
                      method == latest.reading.method ? "1" : "0");
    }
}

void LateGates(FamilyWriter& writer, const MetricsSnapshot& snapshot)
{
    writer.Head("plostera_gates_late_total", "counter", "",
                "Gates that started over 0.1 s after their time, or were skipped because the one before "
                "ended too late (a busy or stopped logger).");
    writer.Sample("plostera_gates_late_total", Label("port", readings::NameOf(snapshot.port)),
                  std::to_string(snapshot.lateGates));
}

/// The rises with the instant of the gate that counted them, so that rate()
/// divides them by the time they took, not by the scrapes' spacing: exact at
/// any scrape interval. node_exporter's textfile collector takes no
/// timestamps: there the scrape's time stands in.
void Rises(FamilyWriter& writer, const MetricsSnapshot& snapshot)
{
    // Written on every scrape, 0.000 before the first gate.
    writer.Head("plostera_rises_total", "counter", "",
                "Rises of CTS: each reading's rate over the time since the gate before it ended; rate() is "
                "the mean frequency.");
    // Fixed with three decimals: 1234.5 rises give "1234.500". If the number does not fit the
    // buffer, "0" is written instead.
    char value[64];
    const auto [end, error] =
        std::to_chars(value, value + sizeof value, snapshot.rises, std::chars_format::fixed, 3);
    std::string timestamp;
    // There is no timestamp before the first gate or in the textfile format. OpenMetrics takes
    // seconds with a millisecond fraction, the Prometheus text whole milliseconds: a gate that
    // ended 1.5 s after the epoch gives "1.500" and "1500".
    if (snapshot.latest && writer.Format() != MetricsText::Format::Textfile) {
        timestamp = writer.Format() == MetricsText::Format::OpenMetrics
                        ? MetricsText::Seconds(snapshot.latest->time)
                        : std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             snapshot.latest->time.time_since_epoch())
                                             .count());
    }
    writer.Sample("plostera_rises_total", Label("port", readings::NameOf(snapshot.port)),
                  error == std::errc{} ? std::string_view(value, end) : std::string_view("0"), timestamp);
}

// One entry of an Accept header; an entry without q weighs 1.
struct MediaRange {
    std::string type;
    std::optional<std::string> version;
    double weight = 1.0;
};

// Cuts spaces and tabs at both ends and lowercases the rest, values included: " Text/Plain " gives
// "text/plain".
std::string Trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Always returns at least one part: "" gives one empty part, and "a,,b" gives "a", "", "b".
std::vector<std::string_view> Split(std::string_view text, char by)
{
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(by, start);
        parts.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

std::optional<double> Weight(std::string_view text)
{
    // A weight is 0 to 1 with at most three decimals; from_chars keeps the
    // point whatever the locale.
    double weight = 0;
    // The whole text must be the number: "0.5" gives 0.5, while "0.5x" and "2" give nothing.
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), weight);
    if (error != std::errc{} || stop != text.data() + text.size() || weight < 0 || weight > 1) {
        return std::nullopt;
    }
    return weight;
}

// The first part is the media type, and the rest are name=value parameters; a parameter without
// '=' gets an empty value. An unreadable q weighs 0, which leaves the entry unable to select a
// format.
MediaRange RangeOf(std::string_view text)
{
    const std::vector<std::string_view> parts = Split(text, ';');
    MediaRange range;
    range.type = Trimmed(parts.front());
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string parameter = Trimmed(parts[i]);
        const std::size_t equals = parameter.find('=');
        const std::string name = parameter.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : parameter.substr(equals + 1);
        if (name == "q") {
            range.weight = Weight(value).value_or(0.0);
        } else if (name == "version") {
            range.version = value;
        }
    }
    return range;
}

} // namespace

// Families that depend on the latest gate are left out until one has ended, and the reading's own
// families until a gate measured something. The OpenMetrics text must end in the "# EOF" line.
std::string MetricsText::Render(const MetricsSnapshot& snapshot, Format format)
{
    std::string out;
    FamilyWriter writer(out, format);
    const bool measured = snapshot.latest && readings::IsMeasurement(snapshot.latest->reading.Kind());
    if (measured) {
        LatestReading(writer, *snapshot.latest);
    }
    if (snapshot.latest) {
        MethodGauge(writer, *snapshot.latest);
    }
    GateCounts(writer, snapshot);
    LateGates(writer, snapshot);
    Rises(writer, snapshot);
    if (snapshot.latest) {
        writer.Head("plostera_last_gate_timestamp_seconds", "gauge", "seconds",
                    "When the latest gate ended, in seconds since 1970-01-01 UTC.");
        writer.Sample("plostera_last_gate_timestamp_seconds", "", Seconds(snapshot.latest->time));
    }
    writer.Head("plostera_build_info", "info", "", "The logger's version.");
    writer.Sample("plostera_build_info", Label("version", snapshot.version), "1");
    if (format == Format::OpenMetrics) {
        out += "# EOF\n";
    }
    return out;
}

MetricsText::Format MetricsText::ForAccept(std::string_view accept)
{
    double openMetrics = 0;
    double plainText = 0;
    for (const std::string_view part : Split(accept, ',')) {
        const MediaRange range = RangeOf(part);
        if (range.type == "application/openmetrics-text" &&
            (!range.version || *range.version == "1.0.0" || *range.version == "0.0.1")) {
            openMetrics = std::max(openMetrics, range.weight);
        } else if (range.type == "text/plain" || range.type == "text/*" || range.type == "*/*") {
            plainText = std::max(plainText, range.weight);
        }
    }
    return openMetrics > 0 && openMetrics >= plainText ? Format::OpenMetrics : Format::Prometheus;
}

std::string_view MetricsText::ContentType(Format format)
{
    return format == Format::OpenMetrics ? kOpenMetricsType : kPrometheusType;
}

// Escapes the backslash, the quote and the newline that the text formats reserve: a"b becomes
// "a\"b".
std::string MetricsText::LabelValue(std::string_view text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\n') {
            quoted += "\\n";
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// Splits milliseconds since the epoch into whole seconds and three fraction digits: 1500 ms gives
// "1.500", 1005 ms gives "1.005".
std::string MetricsText::Seconds(std::chrono::system_clock::time_point time)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const auto whole = ms / 1000;
    const auto part = ms % 1000;
    std::string fraction = std::to_string(part < 0 ? -part : part);
    // Pads the fraction to three digits: 5 becomes "005".
    fraction.insert(0, 3 - fraction.size(), '0');
    return std::to_string(whole) + "." + fraction;
}

} // namespace logger
