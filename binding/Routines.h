// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "libport/port.h"

namespace binding {

/// The routines of one loaded Port library, as addresses the loader found.
/// Each slot has the type of the routine's declaration in port.h; resolving
/// checks, when the program is built, that the declaration is the one
/// PortLibrary calls, so the two cannot drift apart unnoticed.
struct Routines {
    decltype(&::OPENCOM) OPENCOM = nullptr;
    decltype(&::CLOSECOM) CLOSECOM = nullptr;
    decltype(&::DTR) DTR = nullptr;
    decltype(&::RTS) RTS = nullptr;
    decltype(&::TXD) TXD = nullptr;
    decltype(&::CTS) CTS = nullptr;
    decltype(&::TIMEINIT) TIMEINIT = nullptr;
    decltype(&::TIMEREAD) TIMEREAD = nullptr;
    decltype(&::REALTIME) REALTIME = nullptr;
    /// Optional: null when the library has no such routine.
    decltype(&::OPENERROR) OPENERROR = nullptr;
    /// Optional: null when the library has no such routine.
    decltype(&::TIMEREADNS) TIMEREADNS = nullptr;
    /// Optional: null when the library has no such routine.
    decltype(&::CTSCOUNT) CTSCOUNT = nullptr;
    /// Optional: null when the library has no such routine.
    decltype(&::CTSVIEW) CTSVIEW = nullptr;
    /// Optional: null when the library has no such routine.
    decltype(&::CTSWAIT) CTSWAIT = nullptr;
    /// Optional: null when the library has no such routine.
    decltype(&::CTSPROVEN) CTSPROVEN = nullptr;
    /// Optional: null when the library has no such routine.
    decltype(&::CTSEDGES) CTSEDGES = nullptr;

    /// Resolves every routine in a library that dlopen() returned. A library
    /// that lacks one of the nine raises BindError with the loader's reason;
    /// OPENERROR, TIMEREADNS, CTSCOUNT, CTSVIEW, CTSWAIT, CTSPROVEN and CTSEDGES may be
    /// missing.
    static Routines ResolvedIn(void* library);
};

} // namespace binding
