// SPDX-License-Identifier: GPL-3.0-or-later
// The metrics' text as Prometheus and OpenMetrics read it: which series a
// gate's outcome leaves, the exact text of one, the format an Accept header
// asks for, and escaping.
#include "logger/MetricsText.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <clocale>
#include <string>
#include <vector>

namespace tests {
namespace {

using logger::MetricsSnapshot;
using logger::MetricsText;
using readings::ReadingMethod;
using Format = MetricsText::Format;

// Builds one ended gate at a fixed instant on COM1. A marked gate carries a note with quotes and
// non-ASCII letters, so a row can check that the note never reaches the metrics text.
readings::RecordedReading Gate(std::int32_t hz, ReadingMethod method, bool marked)
{
    readings::RecordedReading entry;
    // The fixed instant of 1765619467512 ms shows up in the text in two forms: as 1765619467.512
    // in plostera_last_gate_timestamp_seconds, and as the millisecond timestamp 1765619467512 on
    // plostera_rises_total.
    entry.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'765'619'467'512));
    entry.port = readings::ComPort::COM1;
    entry.reading.hz = hz;
    entry.reading.method = method;
    entry.reading.mark.marked = marked;
    // An unmarked gate keeps an empty note, so only marked gates have any text that could leak.
    entry.reading.mark.note = marked ? "vysvětlení, \"s uvozovkami\"" : "";
    return entry;
}

// Adds a precise frequency and its uncertainty but leaves the counted hz unchanged. The rises
// counter still grows by the counted value: Gate(50) timed at 50.00314 gives rises 50.000.
readings::RecordedReading Timed(readings::RecordedReading entry, double hz, double uncertaintyHz)
{
    entry.reading.precise = readings::PreciseFrequency{hz, uncertaintyHz};
    return entry;
}

// Sets the stated limit and a caveat built from it, so 250 gives a caveat ending in "250 Hz". The
// caveat text is never matched in these tests; only the limit series is.
readings::RecordedReading Limited(readings::RecordedReading entry, std::int32_t limitHz)
{
    entry.reading.limitHz = limitHz;
    entry.reading.caveat = "pod " + std::to_string(limitHz) + " Hz";
    return entry;
}

// Folds the gates into a snapshot in order through MetricsSnapshot::After, assigning each result
// back. An empty vector yields the state before the first gate, which still carries version "1.00"
// and port COM1.
MetricsSnapshot After(const std::vector<readings::RecordedReading>& gates)
{
    MetricsSnapshot snapshot;
    snapshot.version = "1.00";
    snapshot.port = readings::ComPort::COM1;
    for (const auto& gate : gates) {
        snapshot = snapshot.After(gate);
    }
    return snapshot;
}

// Matches a whole line only: it must follow a newline, or start the text, and must end with a
// newline. This keeps "…} 50" from matching inside "…} 50.003". A final line without a trailing
// newline would never match, but rendered text ends with one.
bool Has(const std::string& text, const std::string& line)
{
    return text.find("\n" + line + "\n") != std::string::npos || text.starts_with(line + "\n");
}

// One counted 440 Hz gate, unmarked, rendered exactly. Every method and outcome label is listed
// even at 0, and rises_total is 440.000 because the first reading stands for its own one-second
// gate.
TEST(MetricsText, ExactPrometheusTextOfAGoodGate)
{
    const std::string expected =
        "# HELP plostera_frequency_hertz Latest reading: the frequency timed from the instants of the rises "
        "where the gate timed them, else the rises of CTS counted in the one-second gate.\n"
        "# TYPE plostera_frequency_hertz gauge\n"
        "plostera_frequency_hertz{port=\"COM1\"} 440\n"
        "# HELP plostera_reading_marked 1 when the latest reading may be low (the system held the gate up), "
        "else 0.\n"
        "# TYPE plostera_reading_marked gauge\n"
        "plostera_reading_marked{port=\"COM1\"} 0\n"
        "# HELP plostera_reading_method 1 for how the latest gate took its reading (counted by the port, "
        "sampled, none: no port, blind: the port cannot see CTS), 0 for the others.\n"
        "# TYPE plostera_reading_method gauge\n"
        "plostera_reading_method{port=\"COM1\",method=\"counted\"} 1\n"
        "plostera_reading_method{port=\"COM1\",method=\"sampled\"} 0\n"
        "plostera_reading_method{port=\"COM1\",method=\"none\"} 0\n"
        "plostera_reading_method{port=\"COM1\",method=\"blind\"} 0\n"
        "# HELP plostera_gates_total Gates ended, by outcome: good, marked (may be low), no_port (no port "
        "open: nothing measured) or blind (the port cannot see CTS: nothing measured).\n"
        "# TYPE plostera_gates_total counter\n"
        "plostera_gates_total{port=\"COM1\",outcome=\"good\"} 1\n"
        "plostera_gates_total{port=\"COM1\",outcome=\"marked\"} 0\n"
        "plostera_gates_total{port=\"COM1\",outcome=\"no_port\"} 0\n"
        "plostera_gates_total{port=\"COM1\",outcome=\"blind\"} 0\n"
        "# HELP plostera_gates_late_total Gates that started over 0.1 s after their time, or were skipped "
        "because the one before ended too late (a busy or stopped logger).\n"
        "# TYPE plostera_gates_late_total counter\n"
        "plostera_gates_late_total{port=\"COM1\"} 0\n"
        "# HELP plostera_rises_total Rises of CTS: each reading's rate over the time since the gate before "
        "it ended; rate() is the mean frequency.\n"
        "# TYPE plostera_rises_total counter\n"
        "plostera_rises_total{port=\"COM1\"} 440.000 1765619467512\n"
        "# HELP plostera_last_gate_timestamp_seconds When the latest gate ended, in seconds since 1970-01-01 "
        "UTC.\n"
        "# TYPE plostera_last_gate_timestamp_seconds gauge\n"
        "plostera_last_gate_timestamp_seconds 1765619467.512\n"
        "# HELP plostera_build_info The logger's version.\n"
        "# TYPE plostera_build_info gauge\n"
        "plostera_build_info{version=\"1.00\"} 1\n";
    // Compares the whole text, so any change in order, help wording, spacing or number format
    // fails here.
    EXPECT_EQ(MetricsText::Render(After({Gate(440, ReadingMethod::Counted, false)}), Format::Prometheus),
              expected);
}

// One table row: name becomes the test's name, present holds whole lines checked with Has, and
// absent holds substrings that must not appear anywhere in the text.
struct OutcomeRow {
    const char* name;
    std::vector<readings::RecordedReading> gates;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

class GateOutcomes : public ::testing::TestWithParam<OutcomeRow> {};

TEST_P(GateOutcomes, LeaveTheirSeries)
{
    const OutcomeRow& row = GetParam();
    // Every row renders in the Prometheus format; OpenMetrics differences are checked separately
    // below.
    const std::string text = MetricsText::Render(After(row.gates), Format::Prometheus);
    for (const std::string& line : row.present) {
        EXPECT_TRUE(Has(text, line)) << "missing " << line << " in\n" << text;
    }
    // Absent parts are searched as plain substrings, so a bare series name such as
    // "plostera_frequency_hertz" rules out every line of that family, HELP and TYPE included.
    for (const std::string& part : row.absent) {
        EXPECT_EQ(text.find(part), std::string::npos) << "unwanted " << part << " in\n" << text;
    }
    // Build info is expected whatever the gates were, even with none at all.
    EXPECT_TRUE(Has(text, "plostera_build_info{version=\"1.00\"} 1")) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, GateOutcomes,
    ::testing::Values(
        OutcomeRow{"BeforeTheFirstGate",
                   {},
                   {"plostera_gates_total{port=\"COM1\",outcome=\"good\"} 0",
                    "plostera_gates_total{port=\"COM1\",outcome=\"no_port\"} 0"},
                   {"plostera_frequency_hertz", "plostera_reading_marked", "plostera_last_gate"}},
        OutcomeRow{"MarkedSampled",
                   {Gate(440, ReadingMethod::Counted, false), Gate(431, ReadingMethod::Sampled, true)},
                   {"plostera_frequency_hertz{port=\"COM1\"} 431", "plostera_reading_marked{port=\"COM1\"} 1",
                    "plostera_reading_method{port=\"COM1\",method=\"sampled\"} 1",
                    "plostera_reading_method{port=\"COM1\",method=\"counted\"} 0",
                    "plostera_gates_total{port=\"COM1\",outcome=\"good\"} 1",
                    "plostera_gates_total{port=\"COM1\",outcome=\"marked\"} 1"},
                   {"method=\"counted\"} 1", "vysvětlení"}},
        // No port: counted, timed, but no frequency of 0 and no mark, even
        // after a gate that had them.
        OutcomeRow{"NoPortAfterAGoodGate",
                   {Gate(440, ReadingMethod::Counted, false), Gate(0, ReadingMethod::NoPort, true)},
                   {"plostera_gates_total{port=\"COM1\",outcome=\"good\"} 1",
                    "plostera_gates_total{port=\"COM1\",outcome=\"marked\"} 0",
                    "plostera_gates_total{port=\"COM1\",outcome=\"no_port\"} 1",
                    "plostera_last_gate_timestamp_seconds 1765619467.512",
                    "plostera_reading_method{port=\"COM1\",method=\"none\"} 1",
                    "plostera_reading_method{port=\"COM1\",method=\"counted\"} 0"},
                   {"plostera_frequency_hertz", "plostera_reading_marked"}},
        // A port blind to CTS measured nothing either: its gate counts as
        // blind, not as marked, and publishes no frequency.
        OutcomeRow{"BlindAfterAGoodGate",
                   {Gate(440, ReadingMethod::Counted, false), Gate(0, ReadingMethod::Blind, true)},
                   {"plostera_gates_total{port=\"COM1\",outcome=\"good\"} 1",
                    "plostera_gates_total{port=\"COM1\",outcome=\"marked\"} 0",
                    "plostera_gates_total{port=\"COM1\",outcome=\"no_port\"} 0",
                    "plostera_gates_total{port=\"COM1\",outcome=\"blind\"} 1",
                    "plostera_rises_total{port=\"COM1\"} 440.000 1765619467512",
                    "plostera_reading_method{port=\"COM1\",method=\"blind\"} 1",
                    "plostera_reading_method{port=\"COM1\",method=\"counted\"} 0"},
                   {"plostera_frequency_hertz", "plostera_reading_marked"}},
        // A pl2303's 1990 Hz folds to 10 Hz: good, and with the limit it holds under.
        OutcomeRow{
            "SampledUnderAStatedLimit",
            {Limited(Gate(10, ReadingMethod::Sampled, false), 250)},
            {"plostera_frequency_hertz{port=\"COM1\"} 10", "plostera_reading_limit_hertz{port=\"COM1\"} 250"},
            {}},
        OutcomeRow{
            "LimitOfTheLatestGateOnly",
            {Limited(Gate(10, ReadingMethod::Sampled, false), 250), Gate(440, ReadingMethod::Counted, false)},
            {"plostera_frequency_hertz{port=\"COM1\"} 440"},
            {"plostera_reading_limit_hertz"}},
        // Timed: the precise value in the frequency's own series, with the
        // digits its uncertainty warrants, and the uncertainty beside it.
        OutcomeRow{"Timed",
                   {Timed(Gate(50, ReadingMethod::Counted, false), 50.00314, 0.0017)},
                   {"plostera_frequency_hertz{port=\"COM1\"} 50.003",
                    "plostera_frequency_uncertainty_hertz{port=\"COM1\"} 0.002",
                    "plostera_rises_total{port=\"COM1\"} 50.000 1765619467512"},
                   {"plostera_frequency_hertz{port=\"COM1\"} 50\n"}},
        OutcomeRow{"TimedSlowerThanARiseAGate",
                   {Timed(Gate(1, ReadingMethod::Counted, false), 0.5, 0.001)},
                   {"plostera_frequency_hertz{port=\"COM1\"} 0.500",
                    "plostera_frequency_uncertainty_hertz{port=\"COM1\"} 0.001"},
                   {}},
        OutcomeRow{"TimedExactly",
                   {Timed(Gate(1'000'000, ReadingMethod::Counted, false), 1'000'000.5, 0)},
                   {"plostera_frequency_hertz{port=\"COM1\"} 1000000.500000000",
                    "plostera_frequency_uncertainty_hertz{port=\"COM1\"} 0.000000000"},
                   {"e+", "} -"}},
        // The count where the gate timed too few rises: no uncertainty is
        // left standing from the gate before.
        OutcomeRow{"CountedAfterATimedGate",
                   {Timed(Gate(50, ReadingMethod::Counted, false), 50.003, 0.002),
                    Gate(440, ReadingMethod::Counted, false)},
                   {"plostera_frequency_hertz{port=\"COM1\"} 440"},
                   {"plostera_frequency_uncertainty_hertz"}},
        OutcomeRow{"MarkedAfterATimedGate",
                   {Timed(Gate(50, ReadingMethod::Counted, false), 50.003, 0.002),
                    Gate(41, ReadingMethod::Counted, true)},
                   {"plostera_frequency_hertz{port=\"COM1\"} 41", "plostera_reading_marked{port=\"COM1\"} 1"},
                   {"plostera_frequency_uncertainty_hertz"}},
        OutcomeRow{"NoPortAfterATimedGate",
                   {Timed(Gate(50, ReadingMethod::Counted, false), 50.003, 0.002),
                    Gate(0, ReadingMethod::NoPort, true)},
                   {"plostera_gates_total{port=\"COM1\",outcome=\"no_port\"} 1"},
                   {"plostera_frequency_hertz", "plostera_frequency_uncertainty_hertz"}},
        OutcomeRow{"BeyondSixteenBits",
                   {Gate(1'000'000, ReadingMethod::Counted, false)},
                   {"plostera_frequency_hertz{port=\"COM1\"} 1000000"},
                   {"e+"}}),
    [](const auto& row) { return row.param.name; });

// OpenMetrics names a counter's family without _total while the sample keeps it, writes build info
// as an info family named plostera_build, adds UNIT lines, and ends with # EOF.
TEST(MetricsText, OpenMetricsNamesFamiliesAndEnds)
{
    const std::string text = MetricsText::Render(
        After({Gate(440, ReadingMethod::Sampled, false), Gate(0, ReadingMethod::NoPort, true)}),
        Format::OpenMetrics);
    for (const char* line :
         {"# TYPE plostera_gates counter", "plostera_gates_total{port=\"COM1\",outcome=\"no_port\"} 1",
          "# TYPE plostera_last_gate_timestamp_seconds gauge",
          "# UNIT plostera_last_gate_timestamp_seconds seconds", "# TYPE plostera_build info",
          "plostera_build_info{version=\"1.00\"} 1"}) {
        EXPECT_TRUE(Has(text, line)) << "missing " << line << " in\n" << text;
    }
    EXPECT_TRUE(text.ends_with("\n# EOF\n")) << text;
    // "# EOF\n" is six characters long, so the first "# EOF" sitting at size minus six means it
    // occurs only once, and at the very end.
    EXPECT_EQ(text.find("# EOF"), text.size() - 6) << "one # EOF, at the end";
    // A Prometheus-style TYPE line that names the _total sample must not appear in OpenMetrics.
    EXPECT_EQ(text.find("plostera_gates_total counter"), std::string::npos) << text;

    const std::string hertz =
        MetricsText::Render(After({Gate(440, ReadingMethod::Sampled, false)}), Format::OpenMetrics);
    // Only the frequency's unit is checked here, with a sampled gate that has no uncertainty
    // series.
    EXPECT_TRUE(Has(hertz, "# UNIT plostera_frequency_hertz hertz")) << hertz;
    const std::string timed = MetricsText::Render(
        After({Timed(Gate(440, ReadingMethod::Counted, false), 440.25, 0.001)}), Format::OpenMetrics);
    EXPECT_TRUE(Has(timed, "# TYPE plostera_frequency_uncertainty_hertz gauge")) << timed;
    EXPECT_TRUE(Has(timed, "# UNIT plostera_frequency_uncertainty_hertz hertz")) << timed;
    EXPECT_TRUE(Has(timed, "plostera_frequency_uncertainty_hertz{port=\"COM1\"} 0.001")) << timed;
    // The Prometheus format never carries the OpenMetrics end marker, even before any gate.
    EXPECT_EQ(MetricsText::Render(After({}), Format::Prometheus).find("# EOF"), std::string::npos);
}

// Numbers must come out with a decimal point and no grouping whatever LC_NUMERIC says. The test
// stops at the ASSERT if the locale is not installed, rather than passing under the C locale.
TEST(MetricsText, NumbersIgnoreTheLocale)
{
    // A locale with a decimal comma and digit grouping, generated for the
    // tests (LOCPATH).
    ASSERT_NE(std::setlocale(LC_NUMERIC, "cs_CZ.UTF-8"), nullptr) << "no cs_CZ.UTF-8 under LOCPATH";
    const std::string text =
        MetricsText::Render(After({Gate(123456, ReadingMethod::Counted, false)}), Format::Prometheus);
    const std::string timed = MetricsText::Render(
        After({Timed(Gate(123456, ReadingMethod::Counted, false), 123456.25, 0.01)}), Format::Prometheus);
    // Restores the C locale before any EXPECT, so a failing check cannot leave later tests running
    // under the comma locale.
    std::setlocale(LC_NUMERIC, "C");
    // An uncertainty of 0.01 allows two decimals, so 123456.25 must appear with a point, not as
    // "123456,25" or with grouping.
    EXPECT_TRUE(Has(timed, "plostera_frequency_hertz{port=\"COM1\"} 123456.25")) << timed;
    EXPECT_TRUE(Has(timed, "plostera_frequency_uncertainty_hertz{port=\"COM1\"} 0.01")) << timed;
    EXPECT_TRUE(Has(text, "plostera_last_gate_timestamp_seconds 1765619467.512")) << text;
    EXPECT_TRUE(Has(text, "plostera_frequency_hertz{port=\"COM1\"} 123456")) << text;
    // The rises counter always shows three decimals, and its millisecond timestamp is a plain
    // integer.
    EXPECT_TRUE(Has(text, "plostera_rises_total{port=\"COM1\"} 123456.000 1765619467512")) << text;
}

// An unmarked gate at a chosen millisecond instant, used to space gates unevenly.
readings::RecordedReading GateAt(std::int64_t ms, std::int32_t hz, ReadingMethod method)
{
    readings::RecordedReading entry = Gate(hz, method, false);
    entry.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
    return entry;
}

/// The series' names and labels, without their values.
std::vector<std::string> SeriesOf(const std::string& text)
{
    // Collects each sample line's name and labels, skipping every line that starts with '#'.
    std::vector<std::string> series;
    std::size_t start = 0;
    // Each pass takes the text up to the next newline, then starts just past it. Text after the
    // last newline is never read.
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        const std::string line = text.substr(start, end - start);
        if (!line.starts_with('#')) {
            // Keeps everything before the first blank, which drops the value and any timestamp.
            // This relies on no label value containing a blank.
            series.push_back(line.substr(0, line.find(' ')));
        }
    }
    return series;
}

// A port that goes from sampling to counting (or back, or loses its port)
// keeps the very same series: the method is a series of its own, never a
// label of the reading's.
TEST(MetricsText, TheMethodStartsNoNewSeries)
{
    const std::vector<std::string> sampled =
        SeriesOf(MetricsText::Render(After({Gate(440, ReadingMethod::Sampled, false)}), Format::Prometheus));
    const std::vector<std::string> counted = SeriesOf(MetricsText::Render(
        After({Gate(440, ReadingMethod::Sampled, false), Gate(440, ReadingMethod::Counted, false)}),
        Format::Prometheus));
    // Switching from sampled to counted only moves which method line reads 1, since all four
    // method lines are always written; the list of series stays the same.
    EXPECT_EQ(sampled, counted);
    EXPECT_TRUE(std::ranges::find(counted, "plostera_frequency_hertz{port=\"COM1\"}") != counted.end());
}

// The rises counter grows by each reading's rate over the time since the
// gate before it, and carries that gate's instant: the counter's rise
// between two gates over the time between them is the readings' mean,
// whatever the spacing of gates (late ones included) and scrapes.
TEST(MetricsText, RisesOverTheirInstantsAreTheMeanFrequency)
{
    // The same instant as Gate's, so first and last timestamps can be read off directly.
    constexpr std::int64_t t0 = 1'765'619'467'512;
    // The gates are spaced 1.5 s, 3.0 s, 1.5 s and 1.501 s apart, so they cover 7.501 s after the
    // first. The no-port gate adds 0 Hz over its 1.5 s.
    const std::vector<readings::RecordedReading> gates = {
        GateAt(t0, 440, ReadingMethod::Counted), GateAt(t0 + 1500, 442, ReadingMethod::Counted),
        GateAt(t0 + 4500, 438, ReadingMethod::Sampled), // two ticks skipped
        GateAt(t0 + 6000, 0, ReadingMethod::NoPort), GateAt(t0 + 7501, 440, ReadingMethod::Counted)};
    const MetricsSnapshot first = After({gates[0]});
    const MetricsSnapshot last = After(gates);
    // With no earlier gate there is no interval to weigh, so the first reading counts as one
    // second's rises: 440.
    EXPECT_DOUBLE_EQ(first.rises, 440.0) << "the first reading stands for its own second";
    // Each reading is weighed by the time since the gate before it, and the weighted sum is
    // divided by the total span.
    const double mean = (442 * 1.5 + 438 * 3.0 + 0 + 440 * 1.501) / 7.501;
    EXPECT_DOUBLE_EQ((last.rises - first.rises) / 7.501, mean);

    const std::string prometheus = MetricsText::Render(last, Format::Prometheus);
    // 440 + 442·1.5 + 438·3.0 + 0 + 440·1.501 = 440 + 663 + 1314 + 660.44 = 3077.44. The timestamp
    // is t0 + 7501 = 1765619475013 ms, the latest gate's instant.
    EXPECT_TRUE(Has(prometheus, "plostera_rises_total{port=\"COM1\"} 3077.440 1765619475013")) << prometheus;
    const std::string openMetrics = MetricsText::Render(last, Format::OpenMetrics);
    // OpenMetrics gives the same sample's timestamp in seconds, with milliseconds as three
    // decimals.
    EXPECT_TRUE(Has(openMetrics, "plostera_rises_total{port=\"COM1\"} 3077.440 1765619475.013"))
        << openMetrics;
    const std::string textfile = MetricsText::Render(last, Format::Textfile);
    // Because Has needs the newline right after the value, this also proves that the textfile line
    // carries no timestamp.
    EXPECT_TRUE(Has(textfile, "plostera_rises_total{port=\"COM1\"} 3077.440")) << textfile;
    // Apart from the timestamp, the textfile format keeps exactly the Prometheus series.
    EXPECT_EQ(SeriesOf(textfile), SeriesOf(prometheus));

    const std::string before = MetricsText::Render(After({}), Format::Prometheus);
    // Before any gate, both counters are already present at zero, so a later first increase is
    // seen as a rise from 0.
    EXPECT_TRUE(Has(before, "plostera_rises_total{port=\"COM1\"} 0.000")) << before;
    EXPECT_TRUE(Has(before, "plostera_gates_late_total{port=\"COM1\"} 0")) << before;
}

struct AcceptRow {
    const char* accept;
    Format format;
};

class AcceptHeader : public ::testing::TestWithParam<AcceptRow> {};

TEST_P(AcceptHeader, ChoosesTheFormat)
{
    // The raw header is printed on failure, so a failing row can be told apart from the others.
    EXPECT_EQ(MetricsText::ForAccept(GetParam().accept), GetParam().format) << GetParam().accept;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AcceptHeader,
    ::testing::Values(
        // What Prometheus 2.42 sends.
        AcceptRow{
            "application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;q=0.75,"
            "text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
            Format::OpenMetrics},
        // Prometheus with OpenMetrics turned off, curl, a browser, nothing.
        AcceptRow{"text/plain;version=0.0.4;q=1,*/*;q=0.1", Format::Prometheus},
        AcceptRow{"*/*", Format::Prometheus}, AcceptRow{"", Format::Prometheus},
        AcceptRow{"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8", Format::Prometheus},
        AcceptRow{" Application/OpenMetrics-Text ; Version=1.0.0 ", Format::OpenMetrics},
        AcceptRow{"application/openmetrics-text", Format::OpenMetrics},
        AcceptRow{"application/openmetrics-text;q=0", Format::Prometheus},
        AcceptRow{"application/openmetrics-text;version=2.0.0", Format::Prometheus},
        AcceptRow{"application/openmetrics-text;q=0.4,text/plain;q=0.9", Format::Prometheus},
        AcceptRow{"application/openmetrics-text;q=bogus,text/plain;q=0.1", Format::Prometheus},
        AcceptRow{",,;;application/openmetrics-text;;", Format::Prometheus},
        AcceptRow{"application/openmetrics-text;q=0.5,text/plain;q=0.5", Format::OpenMetrics}));

// Each raw value is wrapped in quotes, with quote, backslash and newline escaped by a backslash.
// An empty value still gets its pair of quotes.
TEST(MetricsText, LabelValuesAreEscaped)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1.00", "\"1.00\""},
        {"a\"b", "\"a\\\"b\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"two\nlines", "\"two\\nlines\""},
        {"", "\"\""},
    };
    for (const auto& [raw, quoted] : cases) {
        EXPECT_EQ(MetricsText::LabelValue(raw), quoted) << raw;
    }
}

// Seconds since the epoch, always with three decimals.
TEST(MetricsText, SecondsKeepTheirMilliseconds)
{
    using std::chrono::milliseconds;
    using TimePoint = std::chrono::system_clock::time_point;
    // Under a second keeps its leading zero: 5 ms gives 0.005.
    EXPECT_EQ(MetricsText::Seconds(TimePoint(milliseconds(5))), "0.005");
    // A whole second still shows .000.
    EXPECT_EQ(MetricsText::Seconds(TimePoint(milliseconds(1'765'619'467'000))), "1765619467.000");
    // Sub-millisecond parts are cut off, not rounded: 999 ms plus 999 µs stays .999 rather than
    // carrying into the next second.
    EXPECT_EQ(
        MetricsText::Seconds(TimePoint(milliseconds(1'765'619'467'999) + std::chrono::microseconds(999))),
        "1765619467.999");
}

} // namespace
} // namespace tests
