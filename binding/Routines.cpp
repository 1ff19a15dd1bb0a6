// SPDX-License-Identifier: GPL-3.0-or-later
#include "binding/Routines.h"

#include "binding/BindError.h"
#include "binding/PortLibrary.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace binding {
namespace {

/// The type a method's result crosses the C boundary as: CTSCOUNT's answer
/// as its int16_t.
template <class Result> struct CResultOf {
    using Type = Result;
};
template <> struct CResultOf<CountAnswer> {
    using Type = std::int16_t;
};

/// The plain function type of a PortLibrary method: what port.h must declare
/// for the routine the method forwards to.
template <class Method> struct CRoutineOf;
template <class Result, class... Arguments> struct CRoutineOf<Result (PortLibrary::*)(Arguments...)> {
    using Type = typename CResultOf<Result>::Type (*)(Arguments...);
};

template <class Slot, class Method> constexpr void CheckAgainst(Method)
{
    static_assert(std::is_same_v<Slot, typename CRoutineOf<Method>::Type>,
                  "port.h declares a routine otherwise than PortLibrary calls it");
}

// The loader's own words for its last failure.
std::string LoaderReason(const char* fallback)
{
    const char* reason = dlerror();
    return reason != nullptr ? reason : fallback;
}

template <class Slot, class Method> void Require(void* library, const char* name, Slot& slot, Method method)
{
    CheckAgainst<Slot>(method);
    dlerror(); // a stale error from an earlier loader call would be taken for ours
    void* address = dlsym(library, name);
    if (address == nullptr) {
        throw BindError(LoaderReason("a routine resolves to null"));
    }
    slot = reinterpret_cast<Slot>(address);
}

template <class Slot, class Method> void Offer(void* library, const char* name, Slot& slot, Method method)
{
    CheckAgainst<Slot>(method);
    slot = reinterpret_cast<Slot>(dlsym(library, name));
    dlerror(); // the absence is an answer, not an error for a later caller
}

} // namespace

Routines Routines::ResolvedIn(void* library)
{
    // All nine at once: a library lacking one fails here, not mid-measurement.
    Routines routines;
    Require(library, "OPENCOM", routines.OPENCOM, &PortLibrary::OPENCOM);
    Require(library, "CLOSECOM", routines.CLOSECOM, &PortLibrary::CLOSECOM);
    Require(library, "DTR", routines.DTR, &PortLibrary::DTR);
    Require(library, "RTS", routines.RTS, &PortLibrary::RTS);
    Require(library, "TXD", routines.TXD, &PortLibrary::TXD);
    Require(library, "CTS", routines.CTS, &PortLibrary::CTS);
    Require(library, "TIMEINIT", routines.TIMEINIT, &PortLibrary::TIMEINIT);
    Require(library, "TIMEREAD", routines.TIMEREAD, &PortLibrary::TIMEREAD);
    Require(library, "REALTIME", routines.REALTIME, &PortLibrary::REALTIME);
    Offer(library, "OPENERROR", routines.OPENERROR, &PortLibrary::OPENERROR);
    Offer(library, "TIMEREADNS", routines.TIMEREADNS, &PortLibrary::TIMEREADNS);
    Offer(library, "CTSCOUNT", routines.CTSCOUNT, &PortLibrary::CTSCOUNT);
    Offer(library, "CTSVIEW", routines.CTSVIEW, &PortLibrary::CTSVIEW);
    Offer(library, "CTSWAIT", routines.CTSWAIT, &PortLibrary::CTSWAIT);
    Offer(library, "CTSPROVEN", routines.CTSPROVEN, &PortLibrary::CTSPROVEN);
    Offer(library, "CTSEDGES", routines.CTSEDGES, &PortLibrary::CTSEDGES);
    return routines;
}

} // namespace binding
