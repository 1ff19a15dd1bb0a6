// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "binding/PortLibrary.h"

namespace binding {

/// File name under which the dynamic loader looks for the Port library.
inline constexpr const char* kLibraryFile = "libport.so.1";

/// The binding to the Port library. The library is loaded, and all its
/// routines resolved, at the first call of any routine; a library that cannot
/// be found, or lacks one of the nine routines, raises BindError from that
/// call, and the next call tries again. After that every routine is a plain
/// call through a resolved pointer. OPENERROR, TIMEREADNS, CTSCOUNT, CTSVIEW,
/// CTSWAIT, CTSPROVEN and CTSEDGES are optional: a library without them binds
/// all the same; OPENERROR() then gives nullptr, TIMEREADNS() kNoFineClock,
/// CTSCOUNT() says that the port cannot count, CTSWAIT() that it cannot wait,
/// CTSPROVEN() that nothing can be kept, and CTSEDGES() that nothing is timed.
///
/// The loader looks for kLibraryFile as for any library the program needs:
/// LD_LIBRARY_PATH first, then the program's run path (which names the build's
/// or the installation's own library folder), then the system's folders.
///
/// The library is process-wide, so the binding is too: all Module1 objects
/// share one loaded library.
class Module1 final : public PortLibrary {
public:
    PortOpenResult OPENCOM(const char* config) override;
    void CLOSECOM() override;
    void DTR(LineLevel level) override;
    void RTS(LineLevel level) override;
    void TXD(LineLevel level) override;
    LineSample CTS() override;
    void TIMEINIT() override;
    ElapsedMs TIMEREAD() override;
    void REALTIME(RealTimeFlag on) override;
    /// Forwards to the library's optional OPENERROR; nullptr when it has none.
    const char* OPENERROR() override;
    /// Forwards to the library's optional TIMEREADNS; kNoFineClock when it has none.
    ElapsedNs TIMEREADNS() override;
    /// Forwards to the library's optional CTSCOUNT; kPortSamples when it has none.
    CountAnswer CTSCOUNT(CtsCount* count) override;
    /// Forwards to the library's optional CTSVIEW; 0 (cannot tell) when it has none.
    ViewAnswer CTSVIEW(CtsView* view) override;
    /// Forwards to the library's optional CTSWAIT; -1 (cannot wait) when it has none.
    WaitAnswer CTSWAIT(LineSample level, WaitUs timeoutUs) override;
    /// Forwards to the library's optional CTSPROVEN; 0 (cannot keep) when it has none.
    ProofAnswer CTSPROVEN(std::int32_t hz, ElapsedNs narrowestNs) override;
    /// Forwards to the library's optional CTSEDGES; -1 (cannot time) when it has none.
    EdgesAnswer CTSEDGES(CtsEdge* edges, std::int32_t capacity) override;
};

} // namespace binding
