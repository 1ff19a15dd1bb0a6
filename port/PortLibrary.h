// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace port {

/// Result of OPENCOM: 0 means the port was not opened.
using PortOpenResult = std::int16_t;
/// Level handed to an output line: 0 off, 1 on.
using LineLevel = std::int16_t;
/// Present level of the CTS input.
using LineSample = std::int16_t;
/// Whole milliseconds since the last TIMEINIT.
using ElapsedMs = std::int32_t;
/// Real-time flag: -1 on, 0 off.
using RealTimeFlag = std::int16_t;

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
};

} // namespace port
