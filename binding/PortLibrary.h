// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "libport/port.h"

#include <cstdint>

namespace binding {

/// Result of OPENCOM: 0 means the port was not opened.
using PortOpenResult = std::int16_t;
/// Level handed to an output line: 0 off, 1 on.
using LineLevel = std::int16_t;
/// Present level of the CTS input.
using LineSample = std::int16_t;
/// Whole milliseconds since the last TIMEINIT.
using ElapsedMs = std::int32_t;
/// Nanoseconds since the last TIMEINIT, on the clock TIMEREAD reads.
using ElapsedNs = std::int64_t;
/// What TIMEREADNS gives when the library has no such routine.
inline constexpr ElapsedNs kNoFineClock = -1;
/// Real-time flag: -1 on, 0 off.
using RealTimeFlag = std::int16_t;
/// One reading of the port's own count of CTS changes (see CTSCOUNT).
using CtsCount = ::port_cts_count;
/// What CTSCOUNT says of the open port: the contract's one type for it, from
/// the port up to the gate.
using CountAnswer = ::port_count_answer;
inline constexpr CountAnswer kPortCounts = PORT_COUNTS;
inline constexpr CountAnswer kPortSamples = PORT_SAMPLES;
inline constexpr CountAnswer kNoPortOpen = PORT_NO_PORT;
/// How the open port's CTS reaches the library (see CTSVIEW).
using CtsView = ::port_cts_view;
/// What CTSVIEW says: 1 when the view is filled in, 0 when the library
/// cannot tell, -1 when no port is open.
using ViewAnswer = std::int16_t;
/// What CTSWAIT says: 1 when CTS differs from the level given, 0 when the
/// time passed with no change seen, -1 when no port is open or the port
/// cannot tell of its changes (and when the library has no such routine).
using WaitAnswer = std::int16_t;
/// Microseconds that CTSWAIT may wait.
using WaitUs = std::int32_t;
/// What CTSPROVEN says: 1 kept, 0 cannot be kept (and when the library has
/// no such routine), -1 when no port is open.
using ProofAnswer = std::int16_t;
/// One timed change of CTS (see CTSEDGES).
using CtsEdge = ::port_cts_edge;
/// What CTSEDGES says: how many changes it filled in, or -1 when no port is
/// open or the port cannot time its changes (and when the library has no such
/// routine).
using EdgesAnswer = std::int32_t;

/// The routines of the Port library, as the meter calls them. Module1
/// reaches the real library; tests put a scripted fake in its place.
class PortLibrary {
public:
    virtual ~PortLibrary() = default;

    virtual PortOpenResult OPENCOM(const char* config) = 0;
    virtual void CLOSECOM() = 0;
    virtual void DTR(LineLevel level) = 0;
    virtual void RTS(LineLevel level) = 0;
    virtual void TXD(LineLevel level) = 0;
    virtual LineSample CTS() = 0;
    virtual void TIMEINIT() = 0;
    virtual ElapsedMs TIMEREAD() = 0;
    virtual void REALTIME(RealTimeFlag on) = 0;
    /// Why the port is not usable (UTF-8 text for the user, empty when there
    /// is nothing to report), or nullptr when the library has no such routine.
    virtual const char* OPENERROR() { return nullptr; }
    /// The library's clock in nanoseconds, or kNoFineClock when the library
    /// has no such routine.
    virtual ElapsedNs TIMEREADNS() { return kNoFineClock; }
    /// The port's own count of CTS changes: kPortCounts with `count` filled
    /// in, kPortSamples when the open port cannot count (and when the library
    /// has no such routine), kNoPortOpen when no port is open.
    virtual CountAnswer CTSCOUNT(CtsCount* count)
    {
        static_cast<void>(count);
        return kPortSamples;
    }
    /// How the open port's CTS reaches the library: 1 with `view` filled in,
    /// 0 when the library cannot tell (and when it has no such routine), -1
    /// when no port is open.
    virtual ViewAnswer CTSVIEW(CtsView* view)
    {
        static_cast<void>(view);
        return 0;
    }
    /// Sleeps until CTS differs from `level` or `timeoutUs` has passed: 1
    /// when it differs, 0 when the time passed, -1 when the port cannot tell
    /// (and when the library has no such routine): sample instead.
    virtual WaitAnswer CTSWAIT(LineSample level, WaitUs timeoutUs)
    {
        static_cast<void>(level);
        static_cast<void>(timeoutUs);
        return -1;
    }
    /// Keeps what the loopback check proved of the open port: 1 kept, 0
    /// cannot be kept (and when the library has no such routine), -1 when no
    /// port is open.
    virtual ProofAnswer CTSPROVEN(std::int32_t hz, ElapsedNs narrowestNs)
    {
        static_cast<void>(hz);
        static_cast<void>(narrowestNs);
        return 0;
    }
    /// The changes of CTS the library timed since the last call, oldest
    /// first: how many were filled in, or -1 when the port cannot time them
    /// (and when the library has no such routine).
    virtual EdgesAnswer CTSEDGES(CtsEdge* edges, std::int32_t capacity)
    {
        static_cast<void>(edges);
        static_cast<void>(capacity);
        return -1;
    }
};

} // namespace binding
