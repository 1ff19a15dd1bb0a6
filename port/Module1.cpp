#include "port/Module1.h"

#include "port/BindError.h"

#include <dlfcn.h>

#include <memory>
#include <string>

namespace port {
namespace {

using OpenComRoutine = PortOpenResult (*)(const char*);
using PlainRoutine = void (*)();
using LevelRoutine = void (*)(LineLevel);
using CtsRoutine = LineSample (*)();
using TimeReadRoutine = ElapsedMs (*)();
using RealTimeRoutine = void (*)(RealTimeFlag);

struct Routines {
    OpenComRoutine OPENCOM;
    PlainRoutine CLOSECOM;
    LevelRoutine DTR;
    LevelRoutine RTS;
    LevelRoutine TXD;
    CtsRoutine CTS;
    PlainRoutine TIMEINIT;
    TimeReadRoutine TIMEREAD;
    RealTimeRoutine REALTIME;
};

// Until the library is bound every entry points at a stub that binds it and
// then forwards the call. Binding overwrites the whole table, so from then on
// the gate's millions of CTS and TIMEREAD calls pay nothing for the laziness.
PortOpenResult BindThenOPENCOM(const char* config);
void BindThenCLOSECOM();
void BindThenDTR(LineLevel level);
void BindThenRTS(LineLevel level);
void BindThenTXD(LineLevel level);
LineSample BindThenCTS();
void BindThenTIMEINIT();
ElapsedMs BindThenTIMEREAD();
void BindThenREALTIME(RealTimeFlag on);

// The one optional routine: looked up when the library is bound, null when
// the library lacks it (the original platform library does).
using OpenErrorRoutine = const char* (*)();
constinit OpenErrorRoutine openErrorRoutine = nullptr;

constinit Routines routines{BindThenOPENCOM, BindThenCLOSECOM, BindThenDTR,      BindThenRTS,     BindThenTXD,
                            BindThenCTS,     BindThenTIMEINIT, BindThenTIMEREAD, BindThenREALTIME};

struct CloseLibrary {
    void operator()(void* handle) const { dlclose(handle); }
};
using LibraryHandle = std::unique_ptr<void, CloseLibrary>;

[[noreturn]] void ThrowBindError(const std::string& reason)
{
    throw BindError(std::string("cannot bind the Port library ") + kLibraryFile + ": " + reason);
}

// The loader's own words for its last failure.
std::string LoaderReason(const char* fallback)
{
    const char* reason = dlerror();
    return reason != nullptr ? reason : fallback;
}

template <class Routine> Routine Resolve(const LibraryHandle& library, const char* name)
{
    dlerror(); // a stale error from an earlier loader call would be taken for ours
    void* address = dlsym(library.get(), name);
    if (address == nullptr) {
        ThrowBindError(LoaderReason("a routine resolves to null"));
    }
    return reinterpret_cast<Routine>(address);
}

void Bind()
{
    // A bare file name: the loader searches for it as for any library the
    // program needs (LD_LIBRARY_PATH, the program's run path, the system).
    LibraryHandle library(dlopen(kLibraryFile, RTLD_NOW | RTLD_LOCAL));
    if (!library) {
        ThrowBindError(LoaderReason("the library could not be loaded"));
    }
    // All nine at once: a library lacking one fails here, not mid-measurement.
    // A throw leaves the table on its stubs and closes the library again.
    const Routines bound{
        Resolve<OpenComRoutine>(library, "OPENCOM"),  Resolve<PlainRoutine>(library, "CLOSECOM"),
        Resolve<LevelRoutine>(library, "DTR"),        Resolve<LevelRoutine>(library, "RTS"),
        Resolve<LevelRoutine>(library, "TXD"),        Resolve<CtsRoutine>(library, "CTS"),
        Resolve<PlainRoutine>(library, "TIMEINIT"),   Resolve<TimeReadRoutine>(library, "TIMEREAD"),
        Resolve<RealTimeRoutine>(library, "REALTIME")};
    routines = bound;
    dlerror();
    openErrorRoutine = reinterpret_cast<OpenErrorRoutine>(dlsym(library.get(), "OPENERROR"));
    // The table now points into the library, and a call may come as late as
    // the program's exit: the library stays loaded for the life of the process.
    static_cast<void>(library.release());
}

PortOpenResult BindThenOPENCOM(const char* config)
{
    Bind();
    return routines.OPENCOM(config);
}
void BindThenCLOSECOM()
{
    Bind();
    routines.CLOSECOM();
}
void BindThenDTR(LineLevel level)
{
    Bind();
    routines.DTR(level);
}
void BindThenRTS(LineLevel level)
{
    Bind();
    routines.RTS(level);
}
void BindThenTXD(LineLevel level)
{
    Bind();
    routines.TXD(level);
}
LineSample BindThenCTS()
{
    Bind();
    return routines.CTS();
}
void BindThenTIMEINIT()
{
    Bind();
    routines.TIMEINIT();
}
ElapsedMs BindThenTIMEREAD()
{
    Bind();
    return routines.TIMEREAD();
}
void BindThenREALTIME(RealTimeFlag on)
{
    Bind();
    routines.REALTIME(on);
}

} // namespace

PortOpenResult Module1::OPENCOM(const char* config)
{
    return routines.OPENCOM(config);
}
void Module1::CLOSECOM()
{
    routines.CLOSECOM();
}
void Module1::DTR(LineLevel level)
{
    routines.DTR(level);
}
void Module1::RTS(LineLevel level)
{
    routines.RTS(level);
}
void Module1::TXD(LineLevel level)
{
    routines.TXD(level);
}
LineSample Module1::CTS()
{
    return routines.CTS();
}
void Module1::TIMEINIT()
{
    routines.TIMEINIT();
}
ElapsedMs Module1::TIMEREAD()
{
    return routines.TIMEREAD();
}
void Module1::REALTIME(RealTimeFlag on)
{
    routines.REALTIME(on);
}
const char* Module1::OPENERROR()
{
    // Asked only after an OPENCOM, which has bound the library by then.
    return openErrorRoutine != nullptr ? openErrorRoutine() : nullptr;
}

} // namespace port
