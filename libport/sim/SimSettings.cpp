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

bool equalsIgnoringCase(std::string_view text, std::string_view word)
{
    if (text.size() != word.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    return true;
}

std::optional<double> parseHz(std::string_view text)
{
    // Digits with at most one decimal point: no sign, exponent, inf or nan.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos)
        return std::nullopt;
    double hz = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), hz, std::chars_format::fixed);
    if (error != std::errc{} || end != text.data() + text.size() || !(hz > 0) || hz > SquareWave::maxHz)
        return std::nullopt;
    return hz;
}

SquareWave defaultLine(unsigned portNumber)
{
    if (portNumber == 1)
        return SquareWave::ofFrequency(50);
    if (portNumber == 2)
        return SquareWave::ofFrequency(1000);
    return SquareWave::steady(false);
}

/// A period such as "250000", "250us" or "1ms", in ns: above 0, at most a second.
std::optional<std::int64_t> parsePeriodNs(std::string_view text)
{
    std::int64_t unitNs = 1;
    for (const auto& [suffix, ns] :
         {std::pair<std::string_view, std::int64_t>{"ms", 1'000'000}, {"us", 1'000}, {"ns", 1}}) {
        if (text.size() > suffix.size() &&
            equalsIgnoringCase(text.substr(text.size() - suffix.size()), suffix)) {
            text.remove_suffix(suffix.size());
            unitNs = ns;
            break;
        }
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos || text.size() > 10)
        return std::nullopt;
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    const std::int64_t ns = value * unitNs;
    if (ns <= 0 || ns > 1'000'000'000)
        return std::nullopt;
    return ns;
}

} // namespace

std::optional<SimSettings::View> SimSettings::parseView(std::string_view text)
{
    if (equalsIgnoringCase(text, "fresh"))
        return View{};
    if (equalsIgnoringCase(text, "none"))
        return View{View::Sight::None, 0};
    constexpr std::string_view cached = "cached:";
    if (text.size() <= cached.size() || !equalsIgnoringCase(text.substr(0, cached.size()), cached))
        return std::nullopt;
    const auto periodNs = parsePeriodNs(text.substr(cached.size()));
    if (!periodNs)
        return std::nullopt;
    return View{View::Sight::Cached, *periodNs};
}

std::optional<SquareWave> SimSettings::parseLine(std::string_view text)
{
    if (equalsIgnoringCase(text, "high"))
        return SquareWave::steady(true);
    if (equalsIgnoringCase(text, "low"))
        return SquareWave::steady(false);
    auto hz = parseHz(text);
    if (!hz)
        return std::nullopt;
    return SquareWave::ofFrequency(*hz);
}

std::optional<bool> SimSettings::parseSwitch(std::string_view text)
{
    if (equalsIgnoringCase(text, "on"))
        return true;
    if (equalsIgnoringCase(text, "off"))
        return false;
    return std::nullopt;
}

std::optional<std::set<unsigned>> SimSettings::parsePortList(std::string_view text)
{
    std::set<unsigned> ports;
    while (!text.empty()) {
        auto comma = text.find(',');
        auto number = common::parsePortName(text.substr(0, comma));
        if (!number)
            return std::nullopt;
        ports.insert(*number);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
        if (text.empty())
            return std::nullopt;
    }
    return ports;
}

SquareWave SimSettings::lineOf(unsigned portNumber)
{
    std::string variable = "PORT_SIM_HZ_COM" + std::to_string(portNumber);
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr)
        return defaultLine(portNumber);
    if (auto line = parseLine(value))
        return *line;
    reportOnce(variable, "is not a frequency in Hz (up to 1000000), \"high\" or \"low\"; using the default");
    return defaultLine(portNumber);
}

bool SimSettings::isBusy(unsigned portNumber)
{
    const char* value = std::getenv("PORT_SIM_BUSY");
    if (value == nullptr)
        return false;
    auto ports = parsePortList(value);
    if (!ports) {
        reportOnce("PORT_SIM_BUSY",
                   "is not a comma-separated list of ports such as COM1,COM2; no port is busy");
        return false;
    }
    return ports->contains(portNumber);
}

std::string SimSettings::tracePath() const
{
    const char* value = std::getenv("PORT_SIM_TRACE");
    return value != nullptr ? value : "";
}

bool SimSettings::realtimeOn()
{
    return switchOn("PORT_SIM_REALTIME");
}

bool SimSettings::countsOn()
{
    return switchOn("PORT_SIM_COUNT");
}

SimSettings::View SimSettings::view()
{
    const char* value = std::getenv("PORT_SIM_VIEW");
    if (value == nullptr)
        return {};
    if (auto view = parseView(value))
        return *view;
    reportOnce("PORT_SIM_VIEW", "is not \"fresh\", \"none\" or \"cached:<period>\" (such as cached:1ms, "
                                "at most 1000ms); using \"fresh\"");
    return {};
}

bool SimSettings::switchOn(const std::string& variable)
{
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr)
        return true;
    if (auto on = parseSwitch(value))
        return *on;
    reportOnce(variable, "is neither \"on\" nor \"off\"; using \"on\"");
    return true;
}

void SimSettings::reportOnce(const std::string& variable, std::string_view problem)
{
    if (!reported_.insert(variable).second)
        return;
    const char* value = std::getenv(variable.c_str());
    std::string message = "libport (simulated): " + variable + "=\"" + (value != nullptr ? value : "") +
                          "\" " + std::string(problem) + "\n";
    common::ErrorOutput::write(message);
}

} // namespace libport::sim
