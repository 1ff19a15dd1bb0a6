// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/EmulatedSerial.h"

#include <umockdev.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <linux/serial.h>
#include <mutex>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <stdexcept>
#include <stop_token>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <thread>

namespace tests {
namespace {

using Counting = EmulatedSerial::Model::Counting;
using Bus = EmulatedSerial::Model::Bus;

template <typename T> struct GObjectDeleter {
    void operator()(T* object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};

constexpr int outputBits = TIOCM_DTR | TIOCM_RTS;

using Driver = EmulatedSerial::Model::Driver;
using Ns = std::int64_t;

// ASYNC_LOW_LATENCY and the other flags a user may change without
// CAP_SYS_ADMIN (ASYNC_USR_MASK, include/uapi/linux/tty_flags.h).
constexpr int lowLatency = static_cast<int>(ASYNC_LOW_LATENCY);
constexpr int userFlags = static_cast<int>(ASYNC_SPD_MASK | ASYNC_CALLOUT_NOHUP | ASYNC_LOW_LATENCY);
constexpr Ns msNs = 1'000'000;
// The late waker looks at least this often, and spins this long before an answer.
constexpr Ns kLongestLateWakerSleep = 2 * msNs;
constexpr Ns kLateWakerSpin = 150'000;
// The counted changes an 8250 keeps for countedChanges(): a few seconds of a fast line.
constexpr std::size_t kMostCountedKept = 1 << 20;

Ns nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A square wave from `start`: rises at start + n * period, falls `high`
// later, nothing after `end`.
struct Wave {
    Ns start = 0;
    Ns period = 1;
    Ns high = 0;
    Ns end = std::numeric_limits<Ns>::max();

    std::uint64_t edgesUpTo(Ns t) const
    {
        if (t < start) {
            return 0;
        }
        Ns since = std::min(t, end) - start;
        auto cycles = static_cast<std::uint64_t>(since / period);
        return 2 * cycles + 1 + (since % period >= high ? 1 : 0);
    }
    std::optional<Ns> firstEdgeAfter(Ns t) const
    {
        Ns next = start;
        if (t >= start) {
            Ns since = t - start;
            Ns cycleStart = start + since / period * period;
            next = since % period < high ? cycleStart + high : cycleStart + period;
        }
        if (next > end) {
            return std::nullopt;
        }
        return next;
    }
};

// CTS as a function of time: single changes (setCts, glitches) and waves,
// the level low before the first change.
class Signal {
public:
    std::uint64_t edgesUpTo(Ns t) const
    {
        auto n =
            static_cast<std::uint64_t>(std::upper_bound(steps_.begin(), steps_.end(), t) - steps_.begin());
        for (const Wave& wave : waves_) {
            n += wave.edgesUpTo(t);
        }
        return n;
    }
    bool level(Ns t) const { return edgesUpTo(t) % 2 == 1; }
    std::optional<Ns> firstEdgeAfter(Ns t) const
    {
        std::optional<Ns> first;
        auto step = std::upper_bound(steps_.begin(), steps_.end(), t);
        if (step != steps_.end()) {
            first = *step;
        }
        for (const Wave& wave : waves_) {
            if (auto edge = wave.firstEdgeAfter(t); edge && (!first || *edge < *first)) {
                first = edge;
            }
        }
        return first;
    }
    void step(Ns t)
    {
        endWaves(t);
        steps_.push_back(std::max(t, steps_.empty() ? t : steps_.back()));
    }
    /// A wave from t, for `cycles` rises or for ever. A line that is high
    /// falls at t and the wave's first rise comes a low phase later, as a
    /// generator switched on mid-phase would give it.
    void startWave(Ns t, Ns period, Ns high, std::optional<long> cycles)
    {
        endWaves(t);
        Ns start = t + 1;
        if (level(t)) {
            step(t);
            start = t + (period - high);
        }
        Wave wave{start, period, high};
        if (cycles) {
            wave.end = wave.start + *cycles * period - 1;
        }
        waves_.push_back(wave);
    }
    void endWaves(Ns t)
    {
        for (Wave& wave : waves_) {
            wave.end = std::min(wave.end, t);
        }
    }
    Ns lastWaveEnd() const
    {
        Ns end = 0;
        for (const Wave& wave : waves_) {
            end = std::max(end, wave.end);
        }
        return end;
    }

private:
    std::vector<Ns> steps_;
    std::vector<Wave> waves_;
};

// Whether an 8250's set_termios leaves the modem-status interrupt on
// (UART_ENABLE_MS in serial_core.h: hardware flow control, or a line that
// watches carrier).
bool settingsEnableModemStatus(tcflag_t cflag)
{
    return (cflag & CRTSCTS) != 0 || (cflag & CLOCAL) == 0;
}

void answerAsTheKernel();

// One device's driver: its modem lines, its count of CTS changes and the
// TIOCMIWAITs it holds. The ioctl handler runs on umockdev's thread while the
// test sets the line and a ticker moves the driver's time on: all under one
// lock, so no reader sees a level without the count that goes with it.
class Line {
public:
    explicit Line(const EmulatedSerial::Model& model) : model_(model), origin_(nowNs())
    {
        lastAck_ = origin_;
        lastPacket_ = origin_;
        latencyMs_ = static_cast<int>(model.periodNs / msNs);
        // sc16is7xx_startup enables the modem-status interrupt itself.
        if (model.kind == Driver::ThreadedLevel) {
            msiOn_ = true;
            msiSince_ = origin_;
        }
    }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    /// TIOCMGET: the outputs and CTS as this driver shows them; an 8250's MSR
    /// read also counts a pending change (while its MSI is on) and clears it.
    int modemBits()
    {
        std::lock_guard lock(mutex_);
        Ns now = nowNs();
        advanceLocked(now);
        bool cts = signal_.level(now);
        switch (model_.kind) {
        case Driver::Uart8250:
            readStatusLocked(now);
            break;
        case Driver::Cached: // the status the interrupt endpoint brought at the last poll
            cts = signal_.level(origin_ + (now - origin_) / model_.periodNs * model_.periodNs);
            break;
        case Driver::CdcAcm: // the CDC serial-state message has no CTS
            cts = true;
            break;
        case Driver::NoCts: // sbsa_uart_get_mctrl: 0; max310x_get_mctrl: DSR and CAR
            cts = false;
            break;
        case Driver::ThreadedLevel: // the level the handler last read (old_mctrl)
            cts = lastSeen_;
            break;
        default:
            break;
        }
        wakeLocked();
        return (bits_ & outputBits) | (cts ? TIOCM_CTS : 0);
    }
    void changeOutputs(int set, int clear)
    {
        std::lock_guard lock(mutex_);
        bits_ = (bits_ & ~(clear & outputBits)) | (set & outputBits);
    }
    int outputs() const
    {
        std::lock_guard lock(mutex_);
        return bits_;
    }
    bool level() const
    {
        std::lock_guard lock(mutex_);
        return signal_.level(nowNs());
    }

    void setCts(bool asserted)
    {
        std::lock_guard lock(mutex_);
        Ns now = nowNs();
        if (signal_.level(now) != asserted) {
            changeLocked(now, 1);
        }
    }
    void glitch()
    {
        std::lock_guard lock(mutex_);
        changeLocked(nowNs(), 2);
    }
    void drive(double hz, double duty, std::optional<long> rises)
    {
        std::lock_guard lock(mutex_);
        Ns now = nowNs();
        advanceLocked(now);
        auto period = std::max<Ns>(2, static_cast<Ns>(1e9 / hz + 0.5));
        Ns high = std::clamp<Ns>(static_cast<Ns>(static_cast<double>(period) * duty + 0.5), 1, period - 1);
        signal_.startWave(now, period, high, rises);
        noteLateWakerLocked();
    }
    void stopWave()
    {
        std::lock_guard lock(mutex_);
        Ns now = nowNs();
        advanceLocked(now);
        signal_.endWaves(now);
    }
    Ns waveEnd() const
    {
        std::lock_guard lock(mutex_);
        return signal_.lastWaveEnd();
    }

    /// False when the driver refuses TIOCGICOUNT (ENOTTY).
    bool answersCount() const
    {
        return model_.kind == Driver::Generic ? model_.counting != Counting::None
                                              : model_.kind != Driver::Cached;
    }
    /// False when it refuses TIOCMIWAIT (ENOTTY): usb_serial_generic_tiocmiwait serves pl2303 and ch341.
    bool answersWait() const { return model_.kind == Driver::Generic ? answersCount() : true; }
    std::uint32_t changes()
    {
        std::lock_guard lock(mutex_);
        advanceLocked(nowNs());
        wakeLocked();
        return count_;
    }
    void setChanges(std::uint32_t changes)
    {
        std::lock_guard lock(mutex_);
        advanceLocked(nowNs());
        count_ = changes;
    }

    /// TIOCMIWAIT: arms the driver's modem-status interrupt (uart_enable_ms,
    /// pl011_enable_ms, mctrl_gpio_enable_ms) and holds the wait until the
    /// count of CTS changes moves.
    void hold(UMockdevIoctlClient* client)
    {
        std::lock_guard lock(mutex_);
        Ns now = nowNs();
        advanceLocked(now);
        armLocked(now);
        g_object_ref(client);
        waits_.push_back({GObjectPtr<UMockdevIoctlClient>(client), count_, std::nullopt});
        noteLateWakerLocked();
    }
    void endWaits(long result, int error)
    {
        std::lock_guard lock(mutex_);
        for (auto& wait : waits_) {
            umockdev_ioctl_client_complete(wait.client.get(), result, error);
        }
        waits_.clear();
    }
    std::size_t pendingWaits() const
    {
        std::lock_guard lock(mutex_);
        return waits_.size();
    }
    bool lateWakes() const
    {
        return model_.kind == Driver::Uart8250 &&
               (model_.wakeLatencyNs > 0 || model_.wakeLatencySpreadNs > 0);
    }
    /// The late waker's thread: answers each wait at its drawn instant,
    /// sleeping until just before it and spinning the rest (a sleep alone
    /// overshoots by tens of microseconds).
    void serveLateWakes(std::stop_token stop)
    {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        answerAsTheKernel();
        std::unique_lock lock(mutex_);
        while (!stop.stop_requested()) {
            Ns now = nowNs();
            advanceLocked(now);
            wakeLocked();
            Ns next = nextLookLocked(now);
            if (next - now > kLateWakerSpin) {
                const std::uint64_t seen = lateWakerNotes_;
                lateWaker_.wait_for(lock, stop, std::chrono::nanoseconds(next - now - kLateWakerSpin),
                                    [&] { return lateWakerNotes_ != seen; });
                continue;
            }
            lock.unlock();
            while (nowNs() < next) {
            }
            lock.lock();
        }
    }
    std::vector<EmulatedSerial::CountedChange> counted()
    {
        std::lock_guard lock(mutex_);
        advanceLocked(nowNs());
        return counted_;
    }

    /// The driver's own time goes on: interrupts and packets that fell due wake the waits.
    void tick()
    {
        std::lock_guard lock(mutex_);
        if (waits_.empty()) {
            return;
        }
        advanceLocked(nowNs());
        wakeLocked();
    }

    /// The port's settings as the tty now holds them: a change that the
    /// driver's set_termios does not skip recomputes an 8250's MSI from them.
    void noteSettings(tcflag_t cflag, speed_t speed)
    {
        std::lock_guard lock(mutex_);
        bool changed = cflag != cflag_ || speed != speed_;
        cflag_ = cflag;
        speed_ = speed;
        if (!changed || model_.bus != EmulatedSerial::Model::Bus::Uart) {
            return;
        }
        advanceLocked(nowNs());
        msiOn_ = settingsEnableModemStatus(cflag);
    }
    /// Resume from suspend: serial_core starts the port afresh, MSI off.
    void resume()
    {
        std::lock_guard lock(mutex_);
        advanceLocked(nowNs());
        if (model_.bus == EmulatedSerial::Model::Bus::Uart) {
            msiOn_ = false;
        }
    }
    bool modemStatusInterrupt() const
    {
        std::lock_guard lock(mutex_);
        return msiOn_;
    }

    /// ftdi_sio's serial flags; a caller without CAP_SYS_ADMIN may change only
    /// the user's flags (EPERM otherwise), and ASYNC_LOW_LATENCY makes the
    /// latency timer 1 ms (write_latency_timer).
    int serialFlags() const
    {
        std::lock_guard lock(mutex_);
        return serialFlags_;
    }
    int setSerialFlags(int flags)
    {
        std::lock_guard lock(mutex_);
        if (((flags ^ serialFlags_) & ~userFlags) != 0) {
            return EPERM;
        }
        advanceLocked(nowNs());
        serialFlags_ = flags;
        return 0;
    }
    int latencyMs() const
    {
        std::lock_guard lock(mutex_);
        return (serialFlags_ & lowLatency) != 0 ? 1 : latencyMs_;
    }

    const EmulatedSerial::Model& model() const { return model_; }
    int master = -1;
    std::atomic<bool> breakOn{false};
    std::atomic<bool> rtsWiredToCts{false};
    std::atomic<bool> answering{true};
    std::atomic<long> ctsReads{0};
    std::atomic<long> countRequests{0};
    std::atomic<long> waitRequests{0};
    std::atomic<long> ioctlsServed{0};
    std::atomic<long> opens{0};
    /// Tells the testbed the latency timer it shows in sysfs.
    std::function<void(int)> onLatencyChange;

private:
    struct Wait {
        GObjectPtr<UMockdevIoctlClient> client;
        std::uint32_t countAtStart;
        std::optional<Ns> due; ///< late wakes: when it is answered, once its change is counted
    };

    // The next instant the late waker must look: a wait's answer, or the
    // handler's read of the next change (which draws the answer's instant).
    Ns nextLookLocked(Ns now)
    {
        Ns next = now + kLongestLateWakerSleep;
        bool undrawn = false;
        for (const Wait& wait : waits_) {
            if (wait.due) {
                next = std::min(next, *wait.due);
            } else {
                undrawn = true;
            }
        }
        if (undrawn && msiOn_) {
            if (std::optional<Ns> edge = signal_.firstEdgeAfter(lastAck_)) {
                next = std::min(next, std::max(*edge, msiSince_) + pendingLatencyLocked());
            }
        }
        return std::max(next, now);
    }

    void changeLocked(Ns now, int edges)
    {
        advanceLocked(now);
        for (int i = 0; i < edges; ++i) {
            signal_.step(now);
        }
        advanceLocked(now);
        wakeLocked();
        noteLateWakerLocked();
    }

    void armLocked(Ns now)
    {
        if (msiOn_) {
            return;
        }
        msiOn_ = true;
        msiSince_ = now;
        lastAck_ = std::max(lastAck_, model_.kind == Driver::Uart8250 ? lastAck_ : now);
        lastSeen_ = signal_.level(now);
        edgesSeen_ = signal_.edgesUpTo(now);
    }

    // Moves the driver's own state on to now.
    void advanceLocked(Ns now)
    {
        switch (model_.kind) {
        case Driver::Generic:
            advanceGenericLocked(now);
            break;
        case Driver::Uart8250:
            advanceUartLocked(now);
            break;
        case Driver::Pl011:
        case Driver::GpioCts:
        case Driver::ThreadedLevel:
            advanceLevelLocked(now);
            break;
        case Driver::Ftdi:
        case Driver::Cached:
            advancePacketsLocked(now);
            break;
        default: // nothing counts
            break;
        }
    }

    void advanceGenericLocked(Ns now)
    {
        std::uint64_t edges = signal_.edgesUpTo(now);
        bool counts = model_.counting == Counting::Always || model_.counting == Counting::Doubling ||
                      (msiOn_ && model_.counting == Counting::AfterWait);
        if (counts) {
            count_ += static_cast<std::uint32_t>((edges - edgesSeen_) *
                                                 (model_.counting == Counting::Doubling ? 2 : 1));
        }
        edgesSeen_ = edges;
    }

    // serial8250_modem_status counts CTS once per MSR read that finds DCTS
    // set, and only while UART_IER_MSI is on: a change raises the interrupt,
    // whose handler reads MSR latencyNs later, so every change up to that
    // read merges into one. Polled (irq 0), serial8250_timeout looks every
    // poll period, and finds an interrupt pending only while MSI is on.
    void advanceUartLocked(Ns now)
    {
        while (msiOn_) {
            std::optional<Ns> edge = signal_.firstEdgeAfter(lastAck_);
            if (!edge || *edge > now) {
                return;
            }
            Ns raised = std::max(*edge, msiSince_);
            Ns served = model_.irq != 0
                            ? raised + pendingLatencyLocked()
                            : origin_ + ((raised - origin_) / model_.periodNs + 1) * model_.periodNs;
            if (served > now) {
                return;
            }
            countLocked(*edge, served);
            lastAck_ = served;
            latencyDrawn_.reset();
        }
    }
    // A TIOCMGET reads MSR: a pending DCTS counts (MSI on) and clears.
    void readStatusLocked(Ns now)
    {
        std::optional<Ns> edge = signal_.firstEdgeAfter(lastAck_);
        if (edge && *edge <= now && msiOn_) {
            countLocked(*edge, now);
        }
        lastAck_ = now;
    }

    // An 8250 counts the change at `edge` (and any merged with it) as its
    // handler reads MSR at `served`: the waits it ends are answered then, or
    // a drawn lateness after the change where the model says so.
    void countLocked(Ns edge, Ns served)
    {
        for (Wait& wait : waits_) {
            if (lateWakes() && !wait.due && wait.countAtStart == count_) {
                std::uniform_int_distribution<Ns> spread(0, model_.wakeLatencySpreadNs);
                wait.due = std::max(served, edge + model_.wakeLatencyNs + spread(random_));
            }
        }
        ++count_;
        if (counted_.size() < kMostCountedKept) {
            counted_.push_back({count_, edge});
        }
    }

    // pl011_modem_status and mctrl_gpio_irq_handle count the XOR of the level
    // the handler reads and the last one it saw: two changes before the
    // handler runs count none.
    void advanceLevelLocked(Ns now)
    {
        while (msiOn_) {
            std::optional<Ns> edge = signal_.firstEdgeAfter(lastAck_);
            if (!edge || *edge > now) {
                return;
            }
            Ns served = std::max(*edge, msiSince_) + pendingLatencyLocked();
            if (served > now) {
                return;
            }
            bool level = signal_.level(served);
            if (level != lastSeen_) {
                ++count_;
            }
            lastSeen_ = level;
            lastAck_ = served;
            latencyDrawn_.reset();
        }
    }

    // ftdi_process_packet: one status packet per latency period, CTS counted
    // when it differs from the previous packet's.
    // pl2303_update_line_status / ch341_update_status: the same, per
    // interrupt packet, polled every bInterval; the count only wakes a
    // TIOCMIWAIT, as these drivers have no get_icount.
    void advancePacketsLocked(Ns now)
    {
        Ns period = model_.kind == Driver::Cached
                        ? model_.periodNs
                        : ((serialFlags_ & lowLatency) != 0 ? 1 : latencyMs_) * msNs;
        while (lastPacket_ + period <= now) {
            lastPacket_ += period;
            bool level = signal_.level(lastPacket_);
            if (level != lastSeen_) {
                ++count_;
            }
            lastSeen_ = level;
        }
    }

    // The latency of the interrupt now pending: drawn once when it is raised,
    // so that every look at it before it is served sees the same instant.
    Ns pendingLatencyLocked()
    {
        if (!latencyDrawn_) {
            std::uniform_int_distribution<Ns> spread(0, model_.latencySpreadNs);
            latencyDrawn_ = model_.latencyNs + spread(random_);
        }
        return *latencyDrawn_;
    }

    void wakeLocked()
    {
        Ns now = nowNs();
        std::erase_if(waits_, [this, now](Wait& wait) {
            if (wait.countAtStart == count_ || (wait.due && *wait.due > now)) {
                return false;
            }
            umockdev_ioctl_client_complete(wait.client.get(), 0, 0);
            return true;
        });
    }

    const EmulatedSerial::Model model_;
    const Ns origin_;
    mutable std::mutex mutex_;
    Signal signal_;
    int bits_ = 0;
    std::uint32_t count_ = 0;
    bool msiOn_ = false;
    Ns msiSince_ = 0;
    Ns lastAck_ = 0;    ///< changes up to here are served
    Ns lastPacket_ = 0; ///< FTDI: the instant of the last status packet
    bool lastSeen_ = false;
    std::uint64_t edgesSeen_ = 0;
    std::optional<Ns> latencyDrawn_;
    std::mt19937_64 random_{std::random_device{}()};
    tcflag_t cflag_ = 0;
    speed_t speed_ = 0;
    int serialFlags_ = 0;
    int latencyMs_ = 16;
    std::vector<Wait> waits_;
    std::vector<EmulatedSerial::CountedChange> counted_;
    std::condition_variable_any lateWaker_;
    std::uint64_t lateWakerNotes_ = 0;

    // Something the late waker's next look depends on changed.
    void noteLateWakerLocked()
    {
        ++lateWakerNotes_;
        lateWaker_.notify_all();
    }
};

// A kernel's interrupt and wake-up are not kept waiting by user threads: the
// threads that answer for a device whose wake-ups are timed (its late waker,
// umockdev's thread that carries the answers) run real-time where the system
// lets them, so that a loaded machine does not make the wake-ups later than
// the model says. Where it does not, they stay as they are.
void answerAsTheKernel()
{
    thread_local bool raised = false;
    if (!raised) {
        sched_param priority{};
        priority.sched_priority = 10;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
        raised = true;
    }
}

// The memory an ioctl's argument points to, copied from the client and
// synced back by umockdev_ioctl_client_complete.
GObjectPtr<UMockdevIoctlData> resolveArg(UMockdevIoctlClient* client, std::size_t size)
{
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    return GObjectPtr<UMockdevIoctlData>(umockdev_ioctl_data_resolve(arg, 0, size, nullptr));
}

bool handleModemIoctl(Line& line, UMockdevIoctlClient* client, gulong request)
{
    if (request == TIOCSBRK || request == TIOCCBRK) {
        line.breakOn = request == TIOCSBRK;
        return true;
    }
    auto data = resolveArg(client, sizeof(int));
    if (!data) {
        return false;
    }
    int* bits = reinterpret_cast<int*>(data->data);
    switch (request) {
    case TIOCMGET:
        ++line.ctsReads;
        *bits = line.modemBits();
        return true;
    case TIOCMBIS:
        line.changeOutputs(*bits, 0);
        return true;
    case TIOCMBIC:
        line.changeOutputs(0, *bits);
        return true;
    case TIOCMSET:
        line.changeOutputs(*bits, outputBits);
        return true;
    default:
        return false;
    }
}

// TIOCGICOUNT answers with the CTS count (the other counters stay 0);
// TIOCMIWAIT is held until the count moves. A driver without counters
// refuses both, as a pty does.
void handleCounterIoctl(Line& line, UMockdevIoctlClient* client, gulong request)
{
    ++line.countRequests;
    if (request == TIOCMIWAIT ? !line.answersWait() : !line.answersCount()) {
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return;
    }
    if (request == TIOCMIWAIT) {
        ++line.waitRequests;
        line.hold(client);
        return;
    }
    auto data = resolveArg(client, sizeof(serial_icounter_struct));
    if (!data) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    serial_icounter_struct counters{};
    counters.cts = static_cast<int>(line.changes());
    std::memcpy(data->data, &counters, sizeof counters);
    umockdev_ioctl_client_complete(client, 0, 0);
}

// ftdi_sio's TIOCGSERIAL/TIOCSSERIAL: only its flags matter here. Other
// drivers' go to the pty, as before.
bool handleSerialInfo(Line& line, UMockdevIoctlClient* client, gulong request)
{
    if (line.model().kind != Driver::Ftdi) {
        return false;
    }
    auto data = resolveArg(client, sizeof(serial_struct));
    if (!data) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return true;
    }
    serial_struct info{};
    std::memcpy(&info, data->data, sizeof info);
    if (request == TIOCGSERIAL) {
        info = serial_struct{};
        info.flags = line.serialFlags();
        info.type = PORT_16550A;
        info.baud_base = 3000000;
        std::memcpy(data->data, &info, sizeof info);
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }
    int error = line.setSerialFlags(info.flags);
    if (error == 0 && line.onLatencyChange) {
        line.onLatencyChange(line.latencyMs());
    }
    umockdev_ioctl_client_complete(client, error == 0 ? 0 : -1, error);
    return true;
}

// The tty's settings as they are now (tcsetattr goes to the pty unseen):
// every ioctl tells the driver, which acts as set_termios would.
void noteSettings(Line& line)
{
    termios present{};
    if (line.master >= 0 && tcgetattr(line.master, &present) == 0) {
        line.noteSettings(present.c_cflag, cfgetospeed(&present));
    }
}

void followRts(Line& line, gulong request);

gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer lineState)
{
    Line& line = *static_cast<Line*>(lineState);
    gulong request = umockdev_ioctl_client_get_request(client);
    ++line.ioctlsServed;
    if (line.lateWakes()) {
        answerAsTheKernel();
    }
    if (!line.answering) {
        umockdev_ioctl_client_complete(client, -1, EIO);
        return TRUE;
    }
    noteSettings(line);
    switch (request) {
    case TIOCMGET:
        // A USB adapter's answer is a control transfer to the device.
        if (line.model().sampleCostNs > 0) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(line.model().sampleCostNs));
        }
        [[fallthrough]];
    case TIOCMBIS:
    case TIOCMBIC:
    case TIOCMSET:
    case TIOCSBRK:
    case TIOCCBRK:
        if (handleModemIoctl(line, client, request)) {
            followRts(line, request);
            umockdev_ioctl_client_complete(client, 0, 0);
        } else {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
        }
        return TRUE;
    case TIOCGICOUNT:
    case TIOCMIWAIT:
        handleCounterIoctl(line, client, request);
        return TRUE;
    case TIOCGSERIAL:
    case TIOCSSERIAL:
        if (handleSerialInfo(line, client, request)) {
            return TRUE;
        }
        [[fallthrough]];
    default: {
        // Everything else (TIOCEXCL, TIOCNXCL, TCSETS, ...) is the pty's to answer.
        int error = 0;
        int result = umockdev_ioctl_client_execute(client, &error, nullptr);
        umockdev_ioctl_client_complete(client, result, error);
        if (request == TCSETS || request == TCSETSW || request == TCSETSF) {
            noteSettings(line);
        }
        return TRUE;
    }
    }
}

// Every open() of the tty: tty_port_block_til_ready raises DTR and RTS
// (tty_port_raise_dtr_rts) whenever the settings carry a baud rate, also for
// a non-blocking open, before the opener can look at anything.
void onOpen(UMockdevIoctlBase*, UMockdevIoctlClient*, gpointer lineState)
{
    Line& line = *static_cast<Line*>(lineState);
    ++line.opens;
    termios present{};
    if (line.model().openRaisesLines && line.master >= 0 && tcgetattr(line.master, &present) == 0 &&
        (present.c_cflag & CBAUD) != B0) {
        line.changeOutputs(outputBits, 0);
    }
}

// umockdev warns when an ioctl client it still serves is dropped: a wait
// whose caller gave up (its descriptor closed) is such a client, and nothing
// else is wrong with it.
void onGLibMessage(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer)
{
    if (std::strstr(message, "Destroying IoctlClient with open stream") == nullptr) {
        g_log_default_handler(domain, level, message, nullptr);
    }
}

void silenceDroppedWaits()
{
    static std::once_flag once;
    std::call_once(once, [] { g_log_set_handler(nullptr, G_LOG_LEVEL_CRITICAL, onGLibMessage, nullptr); });
}

std::string usbDevicePath(std::size_t index)
{
    return "/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(index + 1);
}

std::string usbInterfacePath(std::size_t index)
{
    std::string usb = usbDevicePath(index);
    return usb + "/" + usb.substr(usb.rfind('/') + 1) + ":1.0";
}

std::string uartDevicePath(std::size_t index)
{
    return "/devices/pnp0/00:" + std::to_string(10 + index);
}

std::string platformDevicePath(std::size_t index)
{
    return "/devices/platform/soc/fe2" + std::to_string(index) + "1000.serial";
}

// The folder that holds the tty and everything it hangs from (removed on unplug).
std::string hardwarePath(const EmulatedSerial::Model& model, std::size_t index)
{
    switch (model.bus) {
    case Bus::Uart:
        return uartDevicePath(index);
    case Bus::Platform:
        return platformDevicePath(index);
    default:
        return usbDevicePath(index);
    }
}

std::string ttySysPath(const EmulatedSerial::Model& model, const std::string& name, std::size_t index)
{
    switch (model.bus) {
    case Bus::UsbSerial:
        return usbInterfacePath(index) + "/" + name + "/tty/" + name;
    case Bus::UsbAcm:
        return usbInterfacePath(index) + "/tty/" + name;
    case Bus::Uart:
    case Bus::Platform:
        break;
    }
    return hardwarePath(model, index) + "/tty/" + name;
}

// The number the kernel ends a tty's name with: ttyS70 is 70.
unsigned nameNumber(const std::string& name)
{
    auto digits = name.find_first_of("0123456789");
    return digits == std::string::npos ? 0 : static_cast<unsigned>(std::stoul(name.substr(digits)));
}

bool onBoard(const EmulatedSerial::Model& model)
{
    return model.bus == Bus::Uart || model.bus == Bus::Platform;
}

// serial_core's port type (include/uapi/linux/serial_core.h): 16550A, AMBA, IMX.
int uartType(const EmulatedSerial::Model& model)
{
    switch (model.kind) {
    case Driver::Pl011:
        return 32;
    case Driver::GpioCts:
        return 62;
    default:
        return 4;
    }
}

std::string ttyRecord(const EmulatedSerial::Model& model, const std::string& name, std::size_t index)
{
    std::string major = model.bus == Bus::Uart       ? "4"
                        : model.bus == Bus::Platform ? (model.kind == Driver::GpioCts ? "207" : "204")
                        : model.bus == Bus::UsbAcm   ? "166"
                                                     : "188";
    std::string minor = std::to_string(model.bus == Bus::Uart ? 64 + nameNumber(name)
                                       : model.bus == Bus::Platform
                                           ? (model.kind == Driver::GpioCts ? 16 : 64) + nameNumber(name)
                                           : index);
    std::string device = model.bus == Bus::UsbAcm ? "../.." : onBoard(model) ? "../.." : "../../../" + name;
    std::string record = "P: " + ttySysPath(model, name, index) + "\nN: " + name + "\nE: DEVNAME=/dev/" +
                         name + "\nE: SUBSYSTEM=tty\nE: MAJOR=" + major + "\nE: MINOR=" + minor +
                         "\nA: dev=" + major + ":" + minor + "\nL: device=" + device + "\n";
    // serial_core's attributes of the tty (uart_get_attr_*): only UARTs have them.
    if (onBoard(model)) {
        record += "A: type=" + std::to_string(uartType(model)) + "\nA: irq=" + std::to_string(model.irq) +
                  "\nA: line=" + std::to_string(nameNumber(name)) + "\n";
    }
    return record;
}

// The interface's endpoints as usb/core/endpoint.c shows them: type,
// direction, and interval in whole ms, or in us where that is not whole.
std::string endpointRecord(const std::string& address, const char* type, const char* direction, Ns interval)
{
    std::string shown = interval % msNs == 0 ? std::to_string(interval / msNs) + "ms"
                                             : std::to_string(interval / 1000) + "us";
    return "A: ep_" + address + "/type=" + type + "\nA: ep_" + address + "/direction=" + direction +
           "\nA: ep_" + address + "/bEndpointAddress=" + address + "\nA: ep_" + address +
           "/interval=" + shown + "\n";
}

std::string endpointsOf(const EmulatedSerial::Model& model)
{
    std::string bulk = endpointRecord("02", "Bulk", "out", 0) + endpointRecord("83", "Bulk", "in", 0);
    switch (model.kind) {
    case Driver::Cached:
        return endpointRecord("81", "Interrupt", "in", model.periodNs) + bulk;
    case Driver::CdcAcm:
        return endpointRecord("81", "Interrupt", "in", 16 * msNs) + bulk;
    default:
        return bulk;
    }
}

// The device as the kernel shows it: the tty, what it hangs from (the
// usb-serial port with its driver, the interface with its endpoints, the USB
// device with its maker and product; or the UART's pnp or platform device).
std::string sysfsRecord(const EmulatedSerial::Model& model, const std::string& name, std::size_t index)
{
    std::string record = ttyRecord(model, name, index);
    if (model.bus == Bus::Uart) {
        return record + "\nP: " + uartDevicePath(index) + "\nE: DRIVER=" + model.driver +
               "\nE: SUBSYSTEM=pnp\nA: id=PNP0501\nL: driver=../../../bus/pnp/drivers/" + model.driver + "\n";
    }
    if (model.bus == Bus::Platform) {
        record += "\nP: " + platformDevicePath(index) + "\nE: DRIVER=" + model.driver +
                  "\nE: SUBSYSTEM=platform\nL: driver=../../../../bus/platform/drivers/" + model.driver +
                  "\n";
        // The device tree node: a GPIO that carries CTS is named there (mctrl_gpio_init).
        if (model.kind == Driver::GpioCts) {
            record += "A: of_node/cts-gpios=\n";
        }
        return record;
    }
    std::string interface = usbInterfacePath(index);
    if (model.bus == Bus::UsbSerial) {
        record += "\nP: " + interface + "/" + name + "\nE: DRIVER=" + model.driver +
                  "\nE: SUBSYSTEM=usb-serial\nL: driver=../../../../../../../bus/usb-serial/drivers/" +
                  model.driver + "\n";
        if (model.kind == Driver::Ftdi) {
            record += "A: latency_timer=" + std::to_string(model.periodNs / msNs) + "\n";
        }
    }
    return record + "\nP: " + interface + "\nE: DRIVER=" + model.driver +
           "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nL: driver=../../../../../../bus/usb/drivers/" +
           model.driver + "\n" + endpointsOf(model) + "\nP: " + usbDevicePath(index) +
           "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=" + model.vendorId +
           "\nA: manufacturer=" + model.maker + "\nA: product=" + model.product + "\nA: serial=PLOSTERA" +
           std::to_string(index) + "\n";
}

EmulatedSerial::Model usbModel(Driver kind, Bus bus, std::string driver, std::string vendorId,
                               std::string maker, std::string product)
{
    EmulatedSerial::Model model;
    model.counting = kind == Driver::Cached ? Counting::None : Counting::Never;
    model.bus = bus;
    model.driver = std::move(driver);
    model.vendorId = std::move(vendorId);
    model.maker = std::move(maker);
    model.product = std::move(product);
    model.kind = kind;
    model.irq = 0;
    return model;
}

// What a full-speed adapter's control transfer for the modem status costs
// (0.3 to 2 ms in practice): the emulation takes the least.
constexpr Ns controlTransferNs = 300'000;

// The loopback plug (RTS wired to CTS). The driver puts RTS out as the
// ioctl asks; on a USB adapter that is a control transfer (ftdi_set_mctrl,
// pl2303_set_control_lines, ch341_set_handshake, cp210x_tiocmset,
// acm_set_control), and the adapter changes the line as it ends. CTS then
// changes with it, and the driver's model shows that change as any other.
void followRts(Line& line, gulong request)
{
    if (!line.rtsWiredToCts || (request != TIOCMBIS && request != TIOCMBIC && request != TIOCMSET)) {
        return;
    }
    if (!onBoard(line.model())) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(controlTransferNs));
    }
    line.setCts((line.outputs() & TIOCM_RTS) != 0);
}

} // namespace

EmulatedSerial::Model EmulatedSerial::Model::ftdi()
{
    Model model = usbModel(Driver::Ftdi, Bus::UsbSerial, "ftdi_sio", "0403", "FTDI", "FT232R USB UART");
    model.periodNs = 16 * msNs; // the latency timer's default
    model.sampleCostNs = controlTransferNs;
    return model;
}

EmulatedSerial::Model EmulatedSerial::Model::pl2303()
{
    Model model = usbModel(Driver::Cached, Bus::UsbSerial, "pl2303", "067b", "Prolific Technology Inc.",
                           "USB-Serial Controller");
    model.periodNs = msNs;
    return model;
}

EmulatedSerial::Model EmulatedSerial::Model::ch341()
{
    Model model =
        usbModel(Driver::Cached, Bus::UsbSerial, "ch341-uart", "1a86", "QinHeng Electronics", "USB Serial");
    model.periodNs = msNs;
    return model;
}

EmulatedSerial::Model EmulatedSerial::Model::cp210x()
{
    Model model = usbModel(Driver::Cp210x, Bus::UsbSerial, "cp210x", "10c4", "Silicon Labs",
                           "CP2102 USB to UART Bridge Controller");
    model.sampleCostNs = controlTransferNs;
    return model;
}

EmulatedSerial::Model EmulatedSerial::Model::cdcAcm()
{
    return usbModel(Driver::CdcAcm, Bus::UsbAcm, "cdc_acm", "2e8a", "Raspberry Pi", "Pico");
}

EmulatedSerial::Model EmulatedSerial::Model::uart8250()
{
    return uart(Counting::Merging);
}

EmulatedSerial::Model EmulatedSerial::Model::uart8250UnderLoad()
{
    Model model = uart8250();
    model.latencyNs = 50'000;
    model.latencySpreadNs = 25'000;
    return model;
}

EmulatedSerial::Model EmulatedSerial::Model::uart8250LateWakes()
{
    Model model = uart8250();
    model.latencyNs = 5'000;
    model.wakeLatencyNs = 5'000;
    model.wakeLatencySpreadNs = 45'000;
    return model;
}

EmulatedSerial::Model EmulatedSerial::Model::uart8250Polled()
{
    Model model = uart8250();
    model.irq = 0;
    // uart_poll_timeout at 9600 Bd: the time of a FIFO's worth of characters, halved (about 8 ms).
    model.periodNs = 8 * msNs;
    return model;
}

EmulatedSerial::Model EmulatedSerial::Model::pl011()
{
    Model model;
    model.counting = Counting::Never;
    model.bus = Bus::Platform;
    model.driver = "uart-pl011";
    model.kind = Driver::Pl011;
    model.irq = 29;
    // pl011_int served 10 to 30 us after the change, varying.
    model.latencyNs = 10'000;
    model.latencySpreadNs = 20'000;
    return model;
}

EmulatedSerial::Model EmulatedSerial::Model::gpioCts()
{
    Model model = pl011();
    model.driver = "imx-uart";
    model.kind = Driver::GpioCts;
    model.irq = 58;
    // The GPIO controller's chained handler before mctrl_gpio_irq_handle:
    // the level is read 30 to 50 us after the edge, varying.
    model.latencyNs = 30'000;
    model.latencySpreadNs = 20'000;
    return model;
}

EmulatedSerial::Model EmulatedSerial::Model::sbsaUart()
{
    Model model = pl011();
    model.driver = "sbsa-uart";
    model.kind = Driver::NoCts;
    return model;
}

EmulatedSerial::Model EmulatedSerial::Model::max310x()
{
    Model model = pl011();
    model.driver = "max310x";
    model.kind = Driver::NoCts;
    return model;
}

EmulatedSerial::Model EmulatedSerial::Model::sc16is7xx()
{
    Model model = pl011();
    model.driver = "sc16is7xx";
    model.kind = Driver::ThreadedLevel;
    // sc16is7xx_irq runs in a kthread worker and reads the status over I2C
    // or SPI: from the change to that read, a few hundred microseconds.
    model.latencyNs = 150'000;
    model.latencySpreadNs = 250'000;
    return model;
}

EmulatedSerial::Model EmulatedSerial::Model::uart(Counting counting)
{
    Model model;
    model.counting = counting;
    model.bus = Bus::Uart;
    model.driver = "serial";
    if (counting == Counting::Merging) {
        model.kind = Driver::Uart8250;
        // From the change to the handler's MSR read on a PC: a few microseconds.
        model.latencyNs = 10'000;
    }
    return model;
}

// One plugging-in of a device: its line and the handler that plays it. An
// unplugged one stays (not answering) until the end, as umockdev's thread may
// still hold it and descriptors opened before the unplug still reach it.
struct Plug {
    explicit Plug(const EmulatedSerial::Model& model) : line(std::make_unique<Line>(model))
    {
        if (line->lateWakes()) {
            lateWaker =
                std::jthread([state = line.get()](std::stop_token stop) { state->serveLateWakes(stop); });
        }
    }
    std::unique_ptr<Line> line;
    GObjectPtr<UMockdevIoctlBase> handler{umockdev_ioctl_base_new()};
    /// Ends first, and before the testbed (see ~EmulatedSerial).
    std::jthread lateWaker;
};

struct EmulatedSerial::Impl {
    GObjectPtr<UMockdevTestbed> testbed;
    std::vector<std::string> names;
    std::vector<Model> models;
    std::vector<std::size_t> numbers; ///< the minor and USB address each device has now
    std::size_t nextNumber = 0;
    std::vector<std::vector<Plug>> plugs;
    std::vector<bool> present;
    /// Moves every driver's time on, so that interrupts and packets that fall
    /// due wake the waits they end, as the kernel's would.
    std::jthread ticker;
    std::optional<std::size_t> waveDevice;
    /// Held while the ticker walks the plugs and while one is added.
    std::mutex plugsMutex;

    Line& line(std::size_t device) const { return *plugs.at(device).back().line; }
    int master(std::size_t device) const
    {
        return umockdev_testbed_get_dev_fd(testbed.get(), ("/dev/" + names.at(device)).c_str());
    }
    std::string root() const
    {
        std::unique_ptr<gchar, decltype(&g_free)> dir(umockdev_testbed_get_root_dir(testbed.get()), g_free);
        return dir.get();
    }

    void plugIn(std::size_t device)
    {
        const std::string& name = names.at(device);
        const Model& model = models.at(device);
        GError* rawError = nullptr;
        if (!umockdev_testbed_add_from_string(
                testbed.get(), sysfsRecord(model, name, numbers.at(device)).c_str(), &rawError)) {
            std::unique_ptr<GError, GErrorDeleter> error(rawError);
            throw std::runtime_error(std::string("umockdev device: ") + error->message);
        }
        std::unique_lock plugging(plugsMutex);
        Plug& plug = plugs.at(device).emplace_back(model);
        plugging.unlock();
        g_signal_connect(plug.handler.get(), "handle-ioctl", G_CALLBACK(onIoctl), plug.line.get());
        g_signal_connect(plug.handler.get(), "client-connected", G_CALLBACK(onOpen), plug.line.get());
        if (!umockdev_testbed_attach_ioctl(testbed.get(), ("/dev/" + name).c_str(), plug.handler.get(),
                                           &rawError)) {
            std::unique_ptr<GError, GErrorDeleter> error(rawError);
            throw std::runtime_error(std::string("umockdev ioctl handler: ") + error->message);
        }
        plug.line->master = master(device);
        std::string sysPath = "/sys" + ttySysPath(model, name, numbers.at(device));
        sysPath = sysPath.substr(0, sysPath.find("/tty/"));
        plug.line->onLatencyChange = [this, sysPath](int ms) {
            umockdev_testbed_set_attribute(testbed.get(), sysPath.c_str(), "latency_timer",
                                           std::to_string(ms).c_str());
        };
        // The stable name udev gives an adapter, relative as udev makes it.
        if (!onBoard(model)) {
            std::filesystem::path byId = root() + "/dev/serial/by-id";
            std::filesystem::create_directories(byId);
            std::filesystem::create_symlink("../../" + name, byId / stableLinkName(device));
        }
        present.at(device) = true;
    }

    std::string stableLinkName(std::size_t device) const
    {
        const Model& model = models.at(device);
        std::string label = model.maker.empty() ? model.product : model.maker + " " + model.product;
        for (char& c : label) {
            if (c == ' ') {
                c = '_';
            }
        }
        return "usb-" + label + "_PLOSTERA" + std::to_string(device) + "-if00" +
               (model.bus == Bus::UsbSerial ? "-port0" : "");
    }
};

namespace {

std::vector<EmulatedSerial::Device> ftdiAdapters(std::vector<std::string> names)
{
    std::vector<EmulatedSerial::Device> devices;
    for (std::string& name : names) {
        devices.push_back({std::move(name), EmulatedSerial::Model::ftdi()});
    }
    return devices;
}

} // namespace

EmulatedSerial::EmulatedSerial(std::vector<std::string> deviceNames)
    : EmulatedSerial(ftdiAdapters(std::move(deviceNames)))
{
}

EmulatedSerial::EmulatedSerial(std::vector<Device> devices) : impl_(std::make_unique<Impl>())
{
    if (!preloaded()) {
        throw std::runtime_error("EmulatedSerial needs LD_PRELOAD=libumockdev-preload.so.0");
    }
    silenceDroppedWaits();
    impl_->testbed.reset(umockdev_testbed_new());
    for (Device& device : devices) {
        impl_->names.push_back(std::move(device.name));
        impl_->models.push_back(std::move(device.model));
    }
    impl_->plugs.resize(impl_->names.size());
    impl_->present.resize(impl_->names.size());
    for (std::size_t i = 0; i < impl_->names.size(); ++i) {
        impl_->numbers.push_back(impl_->nextNumber++);
        impl_->plugIn(i);
    }
    impl_->ticker = std::jthread([impl = impl_.get()](std::stop_token stop) {
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            std::lock_guard walking(impl->plugsMutex);
            for (auto& plugs : impl->plugs) {
                for (Plug& plug : plugs) {
                    plug.line->tick();
                }
            }
        }
    });
}

EmulatedSerial::~EmulatedSerial()
{
    impl_->ticker = {};
    for (auto& plugs : impl_->plugs) {
        for (Plug& plug : plugs) {
            plug.lateWaker = {};
        }
    }
    // The testbed goes first: it stops umockdev's thread, which uses the
    // handlers and the line states.
    impl_->testbed.reset();
}

// umockdev_in_mock_environment() answers only once a testbed exists; the
// mapped libraries say it before anything is created.
bool EmulatedSerial::preloaded()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libumockdev-preload.so") != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::size_t EmulatedSerial::size() const
{
    return impl_->names.size();
}

std::string EmulatedSerial::devicePath(std::size_t device) const
{
    return "/dev/" + impl_->names.at(device);
}

std::string EmulatedSerial::stableName(std::size_t device) const
{
    if (onBoard(impl_->models.at(device))) {
        return {};
    }
    return "/dev/serial/by-id/" + impl_->stableLinkName(device);
}

std::string EmulatedSerial::testbedRoot() const
{
    return impl_->root();
}

void EmulatedSerial::unplug(std::size_t device)
{
    if (!impl_->present.at(device)) {
        return;
    }
    stopCts();
    setAnswering(device, false);
    const std::string& name = impl_->names.at(device);
    const Model& model = impl_->models.at(device);
    std::size_t number = impl_->numbers.at(device);
    if (!onBoard(model)) {
        std::filesystem::remove(impl_->root() + "/dev/serial/by-id/" + impl_->stableLinkName(device));
    }
    umockdev_testbed_remove_device(impl_->testbed.get(), ("/sys" + ttySysPath(model, name, number)).c_str());
    umockdev_testbed_remove_device(impl_->testbed.get(), ("/sys" + hardwarePath(model, number)).c_str());
    impl_->present.at(device) = false;
}

// The kernel gives an adapter plugged in again a new tty while the old one is
// still held open, and udev points the stable name at it: so does this (and
// umockdev cannot make a node of the old name again while its pty lives).
void EmulatedSerial::replug(std::size_t device)
{
    if (impl_->present.at(device)) {
        return;
    }
    std::string& name = impl_->names.at(device);
    impl_->numbers.at(device) = impl_->nextNumber++;
    name = name.substr(0, name.find_first_of("0123456789")) + std::to_string(impl_->numbers.at(device));
    impl_->plugIn(device);
}

void EmulatedSerial::mapPorts() const
{
    for (std::size_t i = 0; i < size(); ++i) {
        setenv(("PORT_COM" + std::to_string(i + 1)).c_str(), devicePath(i).c_str(), 1);
    }
}

std::vector<std::string> EmulatedSerial::portEnvironment() const
{
    std::vector<std::string> mapping;
    for (std::size_t i = 0; i < size(); ++i) {
        mapping.push_back("PORT_COM" + std::to_string(i + 1) + "=" + devicePath(i));
    }
    return mapping;
}

void EmulatedSerial::wireRtsToCts(std::size_t device, bool wired)
{
    Line& line = impl_->line(device);
    line.rtsWiredToCts = wired;
    if (wired) {
        line.setCts((line.outputs() & TIOCM_RTS) != 0);
    }
}

void EmulatedSerial::setCts(std::size_t device, bool asserted)
{
    impl_->line(device).setCts(asserted);
}

void EmulatedSerial::glitchCts(std::size_t device)
{
    impl_->line(device).glitch();
}

void EmulatedSerial::driveCts(std::size_t device, double hz, std::optional<long> rises)
{
    impl_->line(device).drive(hz, 0.5, rises);
    impl_->waveDevice = device;
}

void EmulatedSerial::driveWave(std::size_t device, double hz, double duty, std::optional<long> rises)
{
    impl_->line(device).drive(hz, duty, rises);
    impl_->waveDevice = device;
}

void EmulatedSerial::awaitCts()
{
    if (!impl_->waveDevice) {
        return;
    }
    std::int64_t end = impl_->line(*impl_->waveDevice).waveEnd();
    if (end < std::numeric_limits<std::int64_t>::max()) {
        std::this_thread::sleep_for(
            std::chrono::nanoseconds(std::max<std::int64_t>(0, end - nowNs()) + 1000));
    }
}

void EmulatedSerial::stopCts()
{
    for (std::size_t device = 0; device < size(); ++device) {
        impl_->line(device).stopWave();
    }
}

void EmulatedSerial::resume(std::size_t device)
{
    impl_->line(device).resume();
}

bool EmulatedSerial::modemStatusInterrupt(std::size_t device) const
{
    return impl_->line(device).modemStatusInterrupt();
}

int EmulatedSerial::latencyTimer(std::size_t device) const
{
    return impl_->line(device).latencyMs();
}

std::uint32_t EmulatedSerial::ctsChanges(std::size_t device) const
{
    return impl_->line(device).changes();
}

void EmulatedSerial::setCtsChanges(std::size_t device, std::uint32_t changes)
{
    impl_->line(device).setChanges(changes);
}

bool EmulatedSerial::dtr(std::size_t device) const
{
    return (impl_->line(device).outputs() & TIOCM_DTR) != 0;
}

bool EmulatedSerial::rts(std::size_t device) const
{
    return (impl_->line(device).outputs() & TIOCM_RTS) != 0;
}

bool EmulatedSerial::breakOn(std::size_t device) const
{
    return impl_->line(device).breakOn;
}

long EmulatedSerial::ctsReads(std::size_t device) const
{
    return impl_->line(device).ctsReads;
}

long EmulatedSerial::opens(std::size_t device) const
{
    return impl_->line(device).opens;
}

long EmulatedSerial::ioctlsServed(std::size_t device) const
{
    return impl_->line(device).ioctlsServed;
}

std::vector<EmulatedSerial::CountedChange> EmulatedSerial::countedChanges(std::size_t device) const
{
    return impl_->line(device).counted();
}

long EmulatedSerial::waitRequests(std::size_t device) const
{
    return impl_->line(device).waitRequests;
}

long EmulatedSerial::countRequests(std::size_t device) const
{
    return impl_->line(device).countRequests;
}

std::size_t EmulatedSerial::pendingWaits(std::size_t device) const
{
    return impl_->line(device).pendingWaits();
}

void EmulatedSerial::setAnswering(std::size_t device, bool answering)
{
    Line& line = impl_->line(device);
    line.answering = answering;
    if (!answering) {
        line.endWaits(-1, EIO);
    }
}

termios EmulatedSerial::settings(std::size_t device) const
{
    termios present{};
    if (tcgetattr(impl_->master(device), &present) != 0) {
        throw std::runtime_error("tcgetattr on the pty master failed");
    }
    return present;
}

void EmulatedSerial::setSettings(std::size_t device, const termios& settings)
{
    if (tcsetattr(impl_->master(device), TCSANOW, &settings) != 0) {
        throw std::runtime_error("tcsetattr on the pty master failed");
    }
}

} // namespace tests
