// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/sim/SimSettings.h"

#include "libport/common/ErrorOutput.h"
#include "libport/common/PortConfig.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace libport::sim {
namespace {

// Reads the simulator's environment variables each time one is asked for, and turns their text
// into the values the simulated library uses: a port's wave and drift, busy ports, the trace path,
// on/off switches and the CTS view. The static Parse functions only check and convert text,
// returning nothing for anything malformed. The instance methods call getenv, parse the value and,
// where parsing fails, report it through ReportOnce and fall back to the default. The only state
// is `reported_`, the set of variable names already reported, so each variable is reported at most
// once per object. Matching lowercases only the text being checked, so every word and suffix it is
// compared against must be written in lowercase.
bool EqualsIgnoringCase(std::string_view text, std::string_view word)
{
    if (text.size() != word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) {
            return false;
        }
    }
    return true;
}

/// Digits with at most one decimal point, above 0: no sign, exponent, inf or nan.
std::optional<double> ParsePositive(std::string_view text)
{
    // The character filter rejects signs, exponents, spaces, "inf" and "nan" before from_chars
    // runs; "1.2.3" passes it, but from_chars stops at the second point, so the end check rejects
    // it.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos) {
        return std::nullopt;
    }
    double value = 0;
    auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // A zero value is rejected here, so "0" and "0.0" give nothing.
    if (error != std::errc{} || end != text.data() + text.size() || !(value > 0)) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> ParseHz(std::string_view text)
{
    auto hz = ParsePositive(text);
    // "2000000" is accepted and "2000001" is rejected, since the limit is SquareWave::kMaxHz.
    if (!hz || *hz > SquareWave::kMaxHz) {
        return std::nullopt;
    }
    return hz;
}

/// Takes a suffix off the end of text, in any letter case; whether it was there.
bool RemoveSuffix(std::string_view& text, std::string_view suffix)
{
    // A text that is only the suffix loses all of it, and the empty rest is then left for the
    // caller's number check to reject.
    if (text.size() < suffix.size() ||
        !EqualsIgnoringCase(text.substr(text.size() - suffix.size()), suffix)) {
        return false;
    }
    text.remove_suffix(suffix.size());
    return true;
}

/// A drift's period such as "10min", "90s" or "1.5h", in ns: from a second to a day.
std::optional<std::uint64_t> ParseDriftPeriodNs(std::string_view text)
{
    constexpr double second = 1e9;
    double unitNs = 0;
    // The loop stops at the first suffix that matches; a bare number matches none, leaves unitNs
    // at 0 and is rejected below.
    for (const auto& [suffix, ns] :
         {std::pair<std::string_view, double>{"min", 60 * second}, {"s", second}, {"h", 3600 * second}}) {
        if (RemoveSuffix(text, suffix)) {
            unitNs = ns;
            break;
        }
    }
    const auto value = ParsePositive(text);
    if (unitNs == 0 || !value) {
        return std::nullopt;
    }
    // For example, "1.5h" is 1.5 * 3600e9 = 5.4e12 ns. The value is rounded before the range
    // check, so the bounds apply to whole nanoseconds.
    const double ns = std::round(*value * unitNs);
    if (ns < static_cast<double>(DriftingWave::kShortestPeriodNs) ||
        ns > static_cast<double>(DriftingWave::kLongestPeriodNs)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(ns);
}

SquareWave DefaultLine(unsigned portNumber)
{
    if (portNumber == 1) {
        return SquareWave::OfFrequency(50);
    }
    if (portNumber == 2) {
        return SquareWave::OfFrequency(1000);
    }
    return SquareWave::Steady(false);
}

/// A period such as "250000", "250us" or "1ms", in ns: above 0, at most a second.
std::optional<std::int64_t> ParsePeriodNs(std::string_view text)
{
    // A number with no suffix counts as nanoseconds; "250us" becomes 250 with a unit of 1000.
    std::int64_t unitNs = 1;
    for (const auto& [suffix, ns] :
         {std::pair<std::string_view, std::int64_t>{"ms", 1'000'000}, {"us", 1'000}, {"ns", 1}}) {
        // The strict > requires at least one character before the suffix, so "ms" alone is not
        // stripped and then fails the digit check.
        if (text.size() > suffix.size() &&
            EqualsIgnoringCase(text.substr(text.size() - suffix.size()), suffix)) {
            text.remove_suffix(suffix.size());
            unitNs = ns;
            break;
        }
    }
    // At most ten digits keeps the value below 1e10, so multiplying it by a unit of at most 1e6
    // stays far inside int64.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos || text.size() > 10) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    // The result is not checked, because the filter above already guarantees only digits and a
    // length that fits.
    std::from_chars(text.data(), text.data() + text.size(), value);
    const std::int64_t ns = value * unitNs;
    // "cached:0" gives 0 ns and "cached:1001ms" gives 1.001e9 ns, so both are rejected.
    if (ns <= 0 || ns > 1'000'000'000) {
        return std::nullopt;
    }
    return ns;
}

} // namespace

std::optional<SimSettings::View> SimSettings::ParseView(std::string_view text)
{
    if (EqualsIgnoringCase(text, "fresh")) {
        return View{};
    }
    if (EqualsIgnoringCase(text, "none")) {
        return View{View::Sight::None, 0};
    }
    constexpr std::string_view cached = "cached:";
    // A period must follow "cached:"; the prefix is compared in any letter case.
    if (text.size() <= cached.size() || !EqualsIgnoringCase(text.substr(0, cached.size()), cached)) {
        return std::nullopt;
    }
    const auto periodNs = ParsePeriodNs(text.substr(cached.size()));
    if (!periodNs) {
        return std::nullopt;
    }
    return View{View::Sight::Cached, *periodNs};
}

std::optional<DriftingWave::Drift> SimSettings::ParseDrift(std::string_view text)
{
    // The text is split at its first slash. For "0.05Hz/10min" the amount is 0.05 and the period
    // is 600e9 ns.
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view amount = text.substr(0, slash);
    // The unit is optional, so whether it was removed does not matter.
    RemoveSuffix(amount, "hz");
    const auto amountHz = ParsePositive(amount);
    const auto periodNs = ParseDriftPeriodNs(text.substr(slash + 1));
    if (!amountHz || !periodNs) {
        return std::nullopt;
    }
    return DriftingWave::Drift{*amountHz, *periodNs};
}

std::optional<SquareWave> SimSettings::ParseLine(std::string_view text)
{
    if (EqualsIgnoringCase(text, "high")) {
        return SquareWave::Steady(true);
    }
    if (EqualsIgnoringCase(text, "low")) {
        return SquareWave::Steady(false);
    }
    auto hz = ParseHz(text);
    if (!hz) {
        return std::nullopt;
    }
    return SquareWave::OfFrequency(*hz);
}

std::optional<bool> SimSettings::ParseSwitch(std::string_view text)
{
    if (EqualsIgnoringCase(text, "on")) {
        return true;
    }
    if (EqualsIgnoringCase(text, "off")) {
        return false;
    }
    return std::nullopt;
}

std::optional<std::set<unsigned>> SimSettings::ParsePortList(std::string_view text)
{
    std::set<unsigned> ports;
    while (!text.empty()) {
        auto comma = text.find(',');
        // When there is no comma, substr(0, npos) takes the whole remaining text.
        auto number = common::ParsePortName(text.substr(0, comma));
        if (!number) {
            return std::nullopt;
        }
        // A port named twice is kept once in the set.
        ports.insert(*number);
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
        // A trailing comma, as in "COM1,", makes the whole list malformed; an empty variable gives
        // an empty set.
        if (text.empty()) {
            return std::nullopt;
        }
    }
    return ports;
}

DriftingWave SimSettings::LineOf(unsigned portNumber)
{
    // The wave is settled first, with its own fallback, so the drift is checked against the wave
    // the port will actually use.
    const SquareWave wave = WaveOf(portNumber);
    const std::string variable = "PORT_SIM_DRIFT_COM" + std::to_string(portNumber);
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr) {
        return DriftingWave(wave);
    }
    const auto drift = ParseDrift(value);
    if (!drift) {
        ReportOnce(variable,
                   "is not a drift such as 0.05Hz/10min (an amount in Hz over a period of 1s to 24h "
                   "in s, min or h); no drift");
    } else if (wave.PhasePerNs() == 0) {
        ReportOnce(variable, "cannot drift a steady line; no drift");
    } else if (!DriftingWave::Takes(wave, *drift)) {
        ReportOnce(variable, "is more than half the port's frequency; no drift");
    } else {
        // This is the only path that returns a drifting line; every rejected drift falls through
        // to the plain wave.
        return DriftingWave(wave, *drift);
    }
    return DriftingWave(wave);
}

SquareWave SimSettings::WaveOf(unsigned portNumber)
{
    std::string variable = "PORT_SIM_HZ_COM" + std::to_string(portNumber);
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr) {
        return DefaultLine(portNumber);
    }
    if (auto line = ParseLine(value)) {
        return *line;
    }
    ReportOnce(variable, "is not a frequency in Hz (up to 2000000), \"high\" or \"low\"; using the default");
    return DefaultLine(portNumber);
}

bool SimSettings::IsBusy(unsigned portNumber)
{
    const char* value = std::getenv("PORT_SIM_BUSY");
    if (value == nullptr) {
        return false;
    }
    auto ports = ParsePortList(value);
    if (!ports) {
        ReportOnce("PORT_SIM_BUSY",
                   "is not a comma-separated list of ports such as COM1,COM2; no port is busy");
        return false;
    }
    return ports->contains(portNumber);
}

std::string SimSettings::TracePath() const
{
    const char* value = std::getenv("PORT_SIM_TRACE");
    // An unset variable gives an empty path, which Trace::Append treats as having no trace file.
    return value != nullptr ? value : "";
}

bool SimSettings::RealtimeOn()
{
    return SwitchOn("PORT_SIM_REALTIME");
}

bool SimSettings::CountsOn()
{
    return SwitchOn("PORT_SIM_COUNT");
}

SimSettings::View SimSettings::CurrentView()
{
    const char* value = std::getenv("PORT_SIM_VIEW");
    if (value == nullptr) {
        // View{} is Fresh with period 0.
        return {};
    }
    if (auto view = ParseView(value)) {
        return *view;
    }
    ReportOnce("PORT_SIM_VIEW", "is not \"fresh\", \"none\" or \"cached:<period>\" (such as cached:1ms, "
                                "at most 1000ms); using \"fresh\"");
    return {};
}

bool SimSettings::SwitchOn(const std::string& variable)
{
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr) {
        // An unset switch counts as on.
        return true;
    }
    if (auto on = ParseSwitch(value)) {
        return *on;
    }
    ReportOnce(variable, "is neither \"on\" nor \"off\"; using \"on\"");
    return true;
}

void SimSettings::ReportOnce(const std::string& variable, std::string_view problem)
{
    // insert reports false for a name already in the set. A later, different malformed value for
    // the same variable is therefore not reported.
    if (!reported_.insert(variable).second) {
        return;
    }
    // The value is read again so the message quotes exactly what was rejected.
    const char* value = std::getenv(variable.c_str());
    std::string message = "libport (simulated): " + variable + "=\"" + (value != nullptr ? value : "") +
                          "\" " + std::string(problem) + "\n";
    common::ErrorOutput::Write(message);
}

} // namespace libport::sim
