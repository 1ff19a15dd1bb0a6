// SPDX-License-Identifier: GPL-3.0-or-later
#include "binding/Module1.h"

#include "binding/BindError.h"
#include "binding/Routines.h"

#include <dlfcn.h>

#include <memory>
#include <string>

namespace binding {
namespace {

struct CloseLibrary {
    void operator()(void* handle) const { dlclose(handle); }
};
using LibraryHandle = std::unique_ptr<void, CloseLibrary>;

/// CTSCOUNT's int16_t as the answer it names; a value the contract does not
/// know says, as a refusal would, that the port does not count.
CountAnswer AnswerOf(std::int16_t answer)
{
    switch (answer) {
    case kPortCounts:
        return kPortCounts;
    case kNoPortOpen:
        return kNoPortOpen;
    default:
        return kPortSamples;
    }
}

// Out of line, so that what Bound() puts into every routine stays small.
[[gnu::noinline]] Routines Bind()
{
    const std::string failure = std::string("cannot bind the Port library ") + kLibraryFile + ": ";
    // A bare file name: the loader searches for it as for any library the
    // program needs (LD_LIBRARY_PATH, the program's run path, the system).
    LibraryHandle library(dlopen(kLibraryFile, RTLD_NOW | RTLD_LOCAL));
    if (!library) {
        const char* loader = dlerror();
        const std::string reason = loader != nullptr ? loader : "the library could not be loaded";
        throw BindError(failure + reason, reason);
    }
    try {
        const Routines routines = Routines::ResolvedIn(library.get());
        // The routines point into the library, and a call may come as late as
        // the program's exit: it stays loaded for the life of the process.
        static_cast<void>(library.release());
        return routines;
    } catch (const BindError& error) {
        throw BindError(failure + error.what(), error.Reason());
    }
}

// Bound at the first call of any routine. A throw leaves it unbound (and the
// library closed again), so the next call tries afresh. Inlined, so that once
// bound a call costs the test of the initialisation flag and the jump through
// the slot: the gate makes millions of CTS and TIMEREAD calls a second.
[[gnu::always_inline]] inline const Routines& Bound()
{
    static const Routines routines = Bind();
    return routines;
}

} // namespace

PortOpenResult Module1::OPENCOM(const char* config)
{
    return Bound().OPENCOM(config);
}
void Module1::CLOSECOM()
{
    Bound().CLOSECOM();
}
void Module1::DTR(LineLevel level)
{
    Bound().DTR(level);
}
void Module1::RTS(LineLevel level)
{
    Bound().RTS(level);
}
void Module1::TXD(LineLevel level)
{
    Bound().TXD(level);
}
LineSample Module1::CTS()
{
    return Bound().CTS();
}
void Module1::TIMEINIT()
{
    Bound().TIMEINIT();
}
ElapsedMs Module1::TIMEREAD()
{
    return Bound().TIMEREAD();
}
void Module1::REALTIME(RealTimeFlag on)
{
    Bound().REALTIME(on);
}
const char* Module1::OPENERROR()
{
    const Routines& routines = Bound();
    return routines.OPENERROR != nullptr ? routines.OPENERROR() : nullptr;
}

ElapsedNs Module1::TIMEREADNS()
{
    const Routines& routines = Bound();
    return routines.TIMEREADNS != nullptr ? routines.TIMEREADNS() : kNoFineClock;
}

CountAnswer Module1::CTSCOUNT(CtsCount* count)
{
    const Routines& routines = Bound();
    return routines.CTSCOUNT != nullptr ? AnswerOf(routines.CTSCOUNT(count)) : kPortSamples;
}

ViewAnswer Module1::CTSVIEW(CtsView* view)
{
    const Routines& routines = Bound();
    return routines.CTSVIEW != nullptr ? routines.CTSVIEW(view) : 0;
}

WaitAnswer Module1::CTSWAIT(LineSample level, WaitUs timeoutUs)
{
    const Routines& routines = Bound();
    return routines.CTSWAIT != nullptr ? routines.CTSWAIT(level, timeoutUs) : -1;
}

ProofAnswer Module1::CTSPROVEN(std::int32_t hz, ElapsedNs narrowestNs)
{
    const Routines& routines = Bound();
    return routines.CTSPROVEN != nullptr ? routines.CTSPROVEN(hz, narrowestNs) : 0;
}

EdgesAnswer Module1::CTSEDGES(CtsEdge* edges, std::int32_t capacity)
{
    const Routines& routines = Bound();
    return routines.CTSEDGES != nullptr ? routines.CTSEDGES(edges, capacity) : -1;
}

} // namespace binding
