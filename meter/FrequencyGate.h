// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "binding/PortLibrary.h"
#include "meter/CountLimit.h"
#include "meter/CountedSpans.h"
#include "meter/GateWatch.h"
#include "meter/Pump.h"
#include "meter/SampleLimit.h"
#include "meter/SampleWindowDurations.h"
#include "meter/SampledMark.h"
#include "meter/SamplesPerTick.h"
#include "meter/TimedRises.h"
#include "meter/WatchedGaps.h"
#include "readings/Reading.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace meter {

/// Counts the rises of the CTS input during one second of the library's clock.
///
/// How, the port's view (CTSVIEW) and the library's CTSCOUNT decide at the
/// start of each gate:
/// - The port's driver cannot see CTS (PORT_SIGHT_NONE): the gate waits out
///   its second on the event loop and the reading says that nothing can be
///   measured on that port, as a gate without a port does.
/// - The open port counts its CTS changes itself: the gate reads that count
///   at its start, every kCountRefreshMs, and back to back around the end of
///   its second, and lets the window's event loop wait in between
///   (pump.Wait): no core spun, no REALTIME. The reading is the rises in one
///   second of the time the port timed (CountedSpans), exact whatever the
///   scheduler did meanwhile, up to the limit the view states for the
///   port's count (CountLimit): one at or above it is marked.
/// - No port is open: the gate only waits out its second on the event loop,
///   and the reading says that nothing was measured. A port that opens and
///   counts mid-gate is counted from then on, and the reading marked.
/// - Otherwise (the port cannot count, or the library has no CTSCOUNT): the
///   gate samples CTS under REALTIME, calling pump() after every sample.
///   Where the library's CTSWAIT answers, the gate sleeps in it until the
///   line changes and samples at each wake-up; where the port shows a status
///   its driver refreshes now and then, it sleeps between samples, one a
///   refresh (so no core is spun on a port that cannot show more); else it
///   samples back to back. Where the view says that samples are slow or show a cached
///   status, the reading carries the highest frequency they can resolve
///   (SampleLimit), and one at or above it is marked, as is one in which a
///   phase too short for the port showed.
///
/// Beside the count, a good reading carries its precise frequency where the
/// gate timed its rises (TimedRises): a counting gate takes the instants the
/// library timed (CTSEDGES) at each count, and keeps them from gate to gate
/// while the port stays open, so that a signal slower than a rise per gate is
/// timed across gates; a sampling gate times the rises it sees between the
/// samples that bracket them, on the library's fine clock.
class FrequencyGate {
public:
    static constexpr binding::ElapsedMs kGateMs = 1000;
    /// A gate starts every kCadenceMs, in the window as in the logger: the
    /// first this long after the port opened.
    static constexpr binding::ElapsedMs kCadenceMs = 1500;
    static_assert(SamplesPerTick::kTicks == kGateMs, "every tick of a gate has its place");
    /// The longest a counting gate waits before it reads the count again: so
    /// often that every interval between two counts is checked for merged
    /// changes and a stopped count before a steady rate of them can hide. A
    /// port switched, closed or no longer counting mid-gate leaves the time
    /// since the last reading uncounted (the reading says so): at most this.
    static constexpr binding::ElapsedMs kCountRefreshMs = 10;
    /// How long before the gate's end the counting gate stops waiting and
    /// reads the count back to back, so that the second's end lies between
    /// two counts that follow one another closely.
    static constexpr binding::ElapsedMs kCloseInMs = 1;
    /// At most this many counts are read back to back at the gate's end:
    /// a library whose instants stand still cannot hold the gate.
    static constexpr int kMostEndCounts = 100'000;
    /// How many timed changes a counting gate takes from the library at a
    /// time, and how many times at most at one count: the latest ones are
    /// what a reading needs, the ones before them the library drops.
    static constexpr std::int32_t kEdgesAtOnce = 64;
    static constexpr int kEdgeCallsPerCount = 4;
    /// How often a count that failed mid-span is asked again at once.
    static constexpr int kCountRetries = 2;
    /// A port whose status is refreshed this seldom or less is sampled once
    /// a refresh, asleep in between.
    static constexpr binding::ElapsedNs kPaceFromNs = 100'000;
    /// The pace of a gate whose CTSWAIT stopped answering mid-gate.
    static constexpr binding::ElapsedNs kFallbackPaceNs = 1'000'000;

    /// Sleeps the calling thread for the given ns.
    using Nap = std::function<void(binding::ElapsedNs)>;

    explicit FrequencyGate(binding::PortLibrary& port, Nap nap = SleepFor) : port_(port), nap_(std::move(nap))
    {
    }

    /// Times each gate by the program's clock too (GateWatch): the window
    /// and the logger watch the library's clock; tests in scripted time do not.
    void WatchClock(GateWatch watch) { watch_ = std::move(watch); }

    /// Runs one gate and returns its reading. The pump runs between samples
    /// and while the gate waits (see Pump); a pump without Wait is called in
    /// place of a wait.
    template <Pump P> readings::Reading Measure(P&& pump);

    /// Where the thread was away from the latest gate's samples, and counts
    /// may have gone unseen: timed on the library's fine clock where it has
    /// one, else told by the passes in each tick of the millisecond clock.
    Absences LastGateAbsences() const;

    /// The latest gate's reading, as Measure returned it.
    const readings::Reading& LastReading() const noexcept { return reading_; }

    /// Why nothing is measured on a port whose driver cannot see CTS, in the
    /// user's language, naming the driver where the view does.
    static std::string BlindNote(const binding::CtsView& view);

private:
    /// How a sampling gate looks at the line.
    enum class Watch {
        Spin, ///< back to back
        Pace, ///< once a refresh, asleep in between
        Wait, ///< asleep in CTSWAIT until the line changes
    };
    Watch HowToWatch(const std::optional<binding::CtsView>& view);
    static void SleepFor(binding::ElapsedNs ns);

    /// Samples CTS for the whole gate without spinning, under the strongest
    /// scheduling the library can give, calling pump() after every sample.
    template <Pump P> void WatchingGate(P& pump, const std::optional<binding::CtsView>& view, Watch how);
    /// Samples CTS back to back for the whole gate, under the strongest
    /// scheduling the library can give, calling pump() after every sample.
    template <Pump P> void SampleGate(P& pump, const std::optional<binding::CtsView>& view);
    /// Waits out the gate on the event loop, reading the port's own count.
    template <Pump P> void CountingGate(P& pump, const std::optional<binding::CtsView>& view);
    /// Waits out the gate on the event loop: the port's driver cannot see CTS.
    template <Pump P> void BlindGate(P& pump, const binding::CtsView& view);
    /// Waits on the event loop until the clock reads `untilMs`, running
    /// `atWake` after every wait of at most kCountRefreshMs.
    template <Pump P, class AtWake> void WaitUntil(P& pump, binding::ElapsedMs untilMs, AtWake&& atWake);
    /// The open port's view where the library tells it.
    std::optional<binding::CtsView> ViewOfPort();
    void TakeCount(CountedSpans& spans);
    /// Takes the changes the library timed since the last call into rises_.
    void TakeEdges();
    /// Restarts the library's clock for a gate, carrying the rises timed so
    /// far over to the new clock (a gate that samples starts a stream of its
    /// own instead).
    void RestartClock();
    /// A rise a sampling gate saw at a sample: it came after `afterNs` (a
    /// time before the sample that did not show it yet) and before now.
    void NoteSampledRise(binding::ElapsedNs afterNs, std::int32_t count);
    /// The library's clock in ns: the fine one, else the milliseconds.
    binding::ElapsedNs ClockNs();

    binding::PortLibrary& port_;
    Nap nap_;
    /// The absences of the latest gate that watched without spinning.
    std::optional<Absences> watched_;
    /// The clock when the latest count was asked for.
    binding::ElapsedNs lastCountStartNs_ = 0;
    SamplesPerTick passes_;
    SampleWindowDurations windows_;
    GateWatch watch_;
    TimedRises rises_;
    readings::Reading reading_;
};

template <Pump P> readings::Reading FrequencyGate::Measure(P&& pump)
{
    const std::optional<binding::CtsView> view = ViewOfPort();
    binding::CtsCount ignored{};
    if (view && view->sight == PORT_SIGHT_NONE) {
        BlindGate(pump, *view);
    } else if (const binding::CountAnswer answer = port_.CTSCOUNT(&ignored);
               answer == binding::kPortCounts || answer == binding::kNoPortOpen) {
        CountingGate(pump, view);
    } else if (const Watch how = HowToWatch(view); how != Watch::Spin) {
        WatchingGate(pump, view, how);
    } else {
        SampleGate(pump, view);
    }
    reading_ = watch_.Checked(std::move(reading_), port_);
    reading_.precise.reset();
    if (reading_.Kind() == readings::ReadingKind::Good) {
        reading_.precise = rises_.Precise(ClockNs(), reading_.hz);
    }
    return reading_;
}

template <Pump P, class AtWake>
void FrequencyGate::WaitUntil(P& pump, binding::ElapsedMs untilMs, AtWake&& atWake)
{
    binding::ElapsedMs now = 0;
    while ((now = port_.TIMEREAD()) < untilMs && !watch_.Overdue()) {
        // In 64 bits: a clock gone wild must not overflow the difference.
        const auto ms = static_cast<binding::ElapsedMs>(
            std::min<std::int64_t>(std::int64_t{untilMs} - now, kCountRefreshMs));
        if constexpr (WaitingPump<P>) {
            pump.Wait(ms);
        } else {
            pump();
        }
        atWake();
    }
}

template <Pump P> void FrequencyGate::CountingGate(P& pump, const std::optional<binding::CtsView>& view)
{
    RestartClock();
    watch_.Start(port_);
    // No samples: nothing of the sampling gate's absences stays to be read.
    passes_.Clear();
    windows_.Clear();
    watched_.reset();
    CountedSpans spans(view ? view->counting : PORT_COUNTING_DELTA);
    TakeCount(spans);
    TakeEdges();
    // A switch handled in a wait shows at the next count as a new opening.
    // The changes the library timed are taken at each wake, not between the
    // back-to-back counts at the end, which must follow one another closely.
    WaitUntil(pump, kGateMs - kCloseInMs, [&] {
        TakeCount(spans);
        TakeEdges();
    });
    // The second's end between two counts close together: read back to
    // back until one lies a second past the first, or the clock is a little
    // past the gate (a library whose instants lag cannot hold it longer).
    for (int counts = 0; counts < kMostEndCounts && spans.Counting() && !spans.SecondBounded() &&
                         port_.TIMEREAD() < kGateMs + kCloseInMs && !watch_.Overdue();
         ++counts) {
        TakeCount(spans);
    }
    WaitUntil(pump, kGateMs, [&] { TakeCount(spans); });
    if (!spans.SecondBounded() && lastCountStartNs_ < std::int64_t{kGateMs} * 1'000'000) {
        // Taken once the clock has passed the gate, so the span covers it.
        TakeCount(spans);
    }
    TakeEdges();
    reading_ = spans.Finish();
    if (reading_.method == readings::ReadingMethod::Counted) {
        const CountLimit limit(view);
        reading_.mark = limit.Applied(reading_.hz, reading_.mark);
        reading_.caveat = limit.Caveat();
        reading_.limitHz = limit.LimitHz();
    }
}

template <Pump P> void FrequencyGate::BlindGate(P& pump, const binding::CtsView& view)
{
    RestartClock();
    watch_.Start(port_);
    passes_.Clear();
    windows_.Clear();
    watched_.reset();
    WaitUntil(pump, kGateMs, [] {});
    rises_.Restart();
    reading_ = {0, readings::ReadingMethod::Blind, {true, BlindNote(view)}, {}};
}

template <Pump P> void FrequencyGate::SampleGate(P& pump, const std::optional<binding::CtsView>& view)
{
    port_.REALTIME(-1);
    rises_.Restart();
    port_.TIMEINIT();
    watch_.Start(port_);
    passes_.Clear();
    windows_.Clear();
    watched_.reset();
    // Rises are timed where the fine clock is: between the window's stamp
    // before them and the clock read once a sample has shown them.
    const bool timesRises = port_.TIMEREADNS() >= 0;
    // Where each sample is a round trip to a device, a clock read before
    // each costs nothing beside it and brackets a rise between two samples.
    const bool stampsEverySample =
        timesRises && view && view->sight == PORT_SIGHT_FRESH && view->refresh_ns > 0;
    binding::ElapsedNs previousSampleNs = -1;
    binding::ElapsedNs thisSampleNs = stampsEverySample ? port_.TIMEREADNS() : -1;
    std::int32_t count = 0;
    std::uint32_t samples = 0;
    // The shortest whole phase seen, in samples from one change to the next.
    std::uint32_t lastChange = 0;
    std::uint32_t shortestPhase = 0;
    binding::ElapsedMs last = 0;
    binding::ElapsedMs now = port_.TIMEREAD();
    // The first sample of a gate has no earlier sample to rise from: it only
    // sets the level that the next sample is compared with.
    if (now < kGateMs) {
        passes_.Note(last, now, samples);
        windows_.Note(samples++, port_);
        last = now;
        binding::LineSample previous = port_.CTS();
        pump();
        while ((now = port_.TIMEREAD()) < kGateMs && !watch_.Overdue()) {
            passes_.Note(last, now, samples);
            windows_.Note(samples++, port_);
            last = now;
            if (stampsEverySample) [[unlikely]] {
                previousSampleNs = std::exchange(thisSampleNs, port_.TIMEREADNS());
            }
            const binding::LineSample sample = port_.CTS();
            if (sample != previous) [[unlikely]] {
                count += sample > previous ? 1 : 0;
                if (timesRises && sample > previous) {
                    // Before the sample that did not show it yet.
                    NoteSampledRise(
                        stampsEverySample ? previousSampleNs : windows_.StampBeforeNs(samples - 2), count);
                }
                if (lastChange > 0 && (shortestPhase == 0 || samples - lastChange < shortestPhase)) {
                    shortestPhase = samples - lastChange;
                }
                lastChange = samples;
            }
            previous = sample;
            pump();
        }
    }
    // An absence at the end of the gate costs counts as much as one inside
    // it; the time past the gate's end costs none.
    passes_.Note(last, kGateMs, samples);
    windows_.End(samples, port_);
    port_.REALTIME(0);
    const Absences absences = LastGateAbsences();
    // The spacing the samples achieved over the gate, slow samples and all.
    const double achievedNs =
        samples > 0 ? static_cast<double>(Absences::kGateNs) / static_cast<double>(samples) : 0;
    const SampleLimit limit(view, achievedNs, shortestPhase * achievedNs);
    reading_ = {count, readings::ReadingMethod::Sampled,
                limit.Applied(count, SampledMark::For(count, absences)), limit.Caveat(), limit.LimitHz()};
}

template <Pump P>
void FrequencyGate::WatchingGate(P& pump, const std::optional<binding::CtsView>& view, Watch how)
{
    port_.REALTIME(-1);
    rises_.Restart();
    port_.TIMEINIT();
    watch_.Start(port_);
    passes_.Clear();
    windows_.Clear();
    const binding::ElapsedNs refreshNs = view ? view->refresh_ns : 0;
    binding::ElapsedNs paceNs = how == Watch::Pace ? refreshNs : 0;
    WatchedGaps gaps(paceNs);
    std::int32_t count = 0;
    binding::LineSample previous = 0;
    binding::ElapsedNs lastChangeNs = -1;
    binding::ElapsedNs shortestPhaseNs = 0;
    binding::ElapsedNs nextNs = 0;
    binding::ElapsedNs previousAt = 0;
    binding::ElapsedNs now = ClockNs();
    for (bool sampled = false; now < Absences::kGateNs && !watch_.Overdue(); now = ClockNs()) {
        if (sampled && how == Watch::Wait) {
            const auto timeoutUs = static_cast<binding::WaitUs>(
                std::min<std::int64_t>((Absences::kGateNs - now + 999) / 1000, kCountRefreshMs * 1000));
            const binding::WaitAnswer answer = port_.CTSWAIT(previous, timeoutUs);
            const binding::ElapsedNs woke = ClockNs();
            // The port watched the line until the wait's deadline at most: a
            // wake-up later than that (a stopped or starved process) left the
            // rest unwatched, and it is an absence like any other.
            const binding::ElapsedNs watchedTo = std::min(woke, now + binding::ElapsedNs{timeoutUs} * 1000);
            if (answer == 0) {
                gaps.Watched(now, watchedTo);
                pump();
                continue;
            }
            if (answer == 1) {
                gaps.Watched(now, watchedTo);
            } else {
                // The port no longer tells of its changes (switched, closed):
                // sampled at a pace for the rest of the gate.
                how = Watch::Pace;
                paceNs = std::max(refreshNs, kFallbackPaceNs);
                gaps.SetPace(paceNs);
                nextNs = woke;
            }
        } else if (sampled && nextNs > now) {
            nap_(std::min(nextNs, Absences::kGateNs) - now);
        }
        const binding::ElapsedNs at = ClockNs();
        if (at >= Absences::kGateNs) {
            break;
        }
        const binding::LineSample sample = port_.CTS();
        gaps.Sampled(at);
        if (sampled && sample != previous) {
            count += sample > previous ? 1 : 0;
            if (sample > previous) {
                // A cached status shows a change up to a refresh after it came.
                NoteSampledRise(previousAt - refreshNs, count);
            }
            if (lastChangeNs >= 0 && (shortestPhaseNs == 0 || at - lastChangeNs < shortestPhaseNs)) {
                shortestPhaseNs = at - lastChangeNs;
            }
            lastChangeNs = at;
        }
        previous = sample;
        previousAt = at;
        sampled = true;
        // The next sample on the grid of the pace, past any it fell behind.
        if (paceNs > 0) {
            nextNs = at + paceNs - (nextNs > 0 && at > nextNs ? (at - nextNs) % paceNs : 0);
        }
        pump();
    }
    // Up to the gate's end as the clock reads it now: a wait or a sample that
    // ran past the end (a stopped process) left the rest unwatched.
    gaps.End(ClockNs());
    port_.REALTIME(0);
    watched_ = gaps.AbsencesOfGate();
    const SampleLimit limit(view, gaps.SpacingNs(), static_cast<double>(shortestPhaseNs));
    reading_ = {count, readings::ReadingMethod::Sampled,
                limit.Applied(count, SampledMark::For(count, *watched_)), limit.Caveat(), limit.LimitHz()};
}

} // namespace meter
