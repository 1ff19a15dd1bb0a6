// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "binding/PortLibrary.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tests {

/// A scripted stand-in for the Port library. It records every call except
/// CTS, TIMEREAD, TIMEREADNS, CTSCOUNT, CTSVIEW and CTSWAIT in the simulated library's trace
/// format ("DTR 1", "OPENCOM COM2,9600,N,8,1 -> 1"), answers OPENCOM from a
/// per-text script, and takes the clocks, the CTS line and the port's own
/// count from callables. By default it has no fine clock, as a library
/// without TIMEREADNS, and its port cannot count, so gates sample.
class FakePort : public binding::PortLibrary {
public:
    /// Results that OPENCOM gives for a configuration text, one per call;
    /// when a text's script runs out (or it has none) the port opens (1).
    std::map<std::string, std::deque<binding::PortOpenResult>> openResults;
    std::function<binding::ElapsedMs()> clock = [] { return 1000; };
    std::function<binding::LineSample()> line = [] { return 0; };
    /// CTSCOUNT's answer, filling in the count when it is kPortCounts.
    std::function<binding::CountAnswer(binding::CtsCount&)> count = [](binding::CtsCount&) {
        return binding::kPortSamples;
    };
    std::function<binding::ElapsedNs()> fineClock = [] { return binding::kNoFineClock; };
    /// CTSVIEW's answer, filling in the view when it is 1; by default the
    /// library cannot tell (0), as one without the routine.
    std::function<binding::ViewAnswer(binding::CtsView&)> view = [](binding::CtsView&) {
        return binding::ViewAnswer{0};
    };
    /// CTSWAIT's answer for the level and the time given; by default the
    /// port cannot tell of its changes (-1), as a library without the routine.
    std::function<binding::WaitAnswer(binding::LineSample, binding::WaitUs)> wait =
        [](binding::LineSample, binding::WaitUs) { return binding::WaitAnswer{-1}; };
    /// Whether it has the optional OPENERROR: a port that did not open then
    /// gives the reason "COMn refused".
    bool givesReasons = false;

    std::vector<std::string> calls;
    /// The text of the latest OPENCOM, opened or not, so that a scripted line
    /// can follow the port the meter last asked for.
    std::string lastConfig;
    long ctsCalls = 0;
    long timereadCalls = 0;
    long ctsCountCalls = 0;
    long ctsWaitCalls = 0;

    binding::PortOpenResult OPENCOM(const char* config) override
    {
        binding::PortOpenResult result = 1;
        auto script = openResults.find(config);
        if (script != openResults.end() && !script->second.empty()) {
            result = script->second.front();
            script->second.pop_front();
        }
        lastConfig = config;
        lastReason_ = result == 0 ? lastConfig.substr(0, lastConfig.find(',')) + " refused" : "";
        calls.push_back(std::string("OPENCOM ") + config + " -> " + std::to_string(result));
        return result;
    }
    void CLOSECOM() override { calls.emplace_back("CLOSECOM"); }
    void DTR(binding::LineLevel level) override { calls.push_back("DTR " + std::to_string(level)); }
    void RTS(binding::LineLevel level) override { calls.push_back("RTS " + std::to_string(level)); }
    void TXD(binding::LineLevel level) override { calls.push_back("TXD " + std::to_string(level)); }
    binding::LineSample CTS() override
    {
        ++ctsCalls;
        return line();
    }
    void TIMEINIT() override { calls.emplace_back("TIMEINIT"); }
    binding::ElapsedMs TIMEREAD() override
    {
        ++timereadCalls;
        return clock();
    }
    binding::ElapsedNs TIMEREADNS() override { return fineClock(); }
    const char* OPENERROR() override { return givesReasons ? lastReason_.c_str() : nullptr; }
    void REALTIME(binding::RealTimeFlag on) override { calls.push_back("REALTIME " + std::to_string(on)); }
    binding::CountAnswer CTSCOUNT(binding::CtsCount* reading) override
    {
        ++ctsCountCalls;
        // As the routine: the caller's count is untouched unless the port counted.
        binding::CtsCount filled{};
        const binding::CountAnswer answer = count(filled);
        if (answer == binding::kPortCounts) {
            *reading = filled;
        }
        return answer;
    }

    binding::ViewAnswer CTSVIEW(binding::CtsView* reading) override
    {
        binding::CtsView filled{};
        const binding::ViewAnswer answer = view(filled);
        if (answer == 1) {
            *reading = filled;
        }
        return answer;
    }

    binding::WaitAnswer CTSWAIT(binding::LineSample level, binding::WaitUs timeoutUs) override
    {
        ++ctsWaitCalls;
        return wait(level, timeoutUs);
    }

private:
    std::string lastReason_;
};

} // namespace tests
