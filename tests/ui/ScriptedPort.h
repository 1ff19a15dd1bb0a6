// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/FakePort.h"

#include <functional>

namespace tests {

/// A FakePort whose clock is the count of samples since the last TIMEINIT,
/// one millisecond each, so every gate takes exactly 1000 samples. A hook
/// runs inside each sample, before the gate's pump: what it posts there must
/// have been handled when the next sample is taken.
class ScriptedPort : public FakePort {
public:
    /// Runs at sample n (1 to 1000) of every gate.
    std::function<void(int n)> atSample = [](int) {};
    /// The CTS level of sample n; by default it toggles every second sample,
    /// 250 rises a gate: each phase two samples long, as a gate must see it
    /// to trust the reading.
    std::function<binding::LineSample(int n)> levelAt = [](int n) {
        return static_cast<binding::LineSample>((n / 2) % 2);
    };

    ScriptedPort()
    {
        clock = [this] { return static_cast<binding::ElapsedMs>(sample_); };
        line = [this] {
            ++sample_;
            atSample(sample_);
            return levelAt(sample_);
        };
    }

    void TIMEINIT() override
    {
        FakePort::TIMEINIT();
        sample_ = 0;
    }

    /// Number of the sample being taken, or of the last one.
    int sample() const { return sample_; }

    int CountOf(const std::string& call) const
    {
        int n = 0;
        for (const std::string& c : calls) {
            n += c == call ? 1 : 0;
        }
        return n;
    }

private:
    int sample_ = 0;
};

} // namespace tests
