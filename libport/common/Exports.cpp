// SPDX-License-Identifier: GPL-3.0-or-later
// The Port library's C routines, written once for both libraries: each is
// one call of the method of the same meaning on the library's one object,
// shielded so that no exception reaches a C caller.
//
// Which class that is, the library's own CMakeLists.txt says where it calls
// port_library(): EXPORTED_CLASS and EXPORTED_HEADER, seen here as
// PORT_EXPORTED_CLASS and PORT_EXPORTED_HEADER. The serial library
// (libport/serial/) forwards to libport::serial::SerialLibrary, the simulator
// (libport/sim/) to libport::sim::SimLibrary.
#include "libport/port.h"

#include "libport/common/CBoundary.h"

#if !defined(PORT_EXPORTED_CLASS) || !defined(PORT_EXPORTED_HEADER)
#error "Built only by port_library(), which names the exported class and its header"
#endif
#include PORT_EXPORTED_HEADER

using libport::common::NoThrowAcrossC;

namespace {
using Library = PORT_EXPORTED_CLASS;
// Built when the library is loaded, so TIMEREAD before any TIMEINIT counts
// from the load.
Library library;
} // namespace

extern "C" {

int16_t OPENCOM(const char* config)
{
    return NoThrowAcrossC<int16_t>(0, [&] { return library.Open(config) ? int16_t{1} : int16_t{0}; });
}

void CLOSECOM(void)
{
    NoThrowAcrossC([] { library.Close(); });
}

void DTR(int16_t level)
{
    NoThrowAcrossC([&] { library.SetDtr(level); });
}

void RTS(int16_t level)
{
    NoThrowAcrossC([&] { library.SetRts(level); });
}

void TXD(int16_t level)
{
    NoThrowAcrossC([&] { library.SetTxd(level); });
}

int16_t CTS(void)
{
    return NoThrowAcrossC<int16_t>(0, [] { return library.Cts(); });
}

void TIMEINIT(void)
{
    NoThrowAcrossC([] { library.RestartClock(); });
}

int32_t TIMEREAD(void)
{
    return NoThrowAcrossC<int32_t>(0, [] { return library.ElapsedMs(); });
}

int64_t TIMEREADNS(void)
{
    return NoThrowAcrossC<int64_t>(0, [] { return library.ElapsedNs(); });
}

void REALTIME(int16_t on)
{
    NoThrowAcrossC([&] { library.Realtime(on); });
}

const char* OPENERROR(void)
{
    return NoThrowAcrossC<const char*>("", [] { return library.OpenError(); });
}

int16_t CTSCOUNT(struct port_cts_count* count)
{
    // The one place where the count's answer becomes the routine's int16_t.
    return NoThrowAcrossC<int16_t>(int16_t{PORT_SAMPLES},
                                   [&] { return static_cast<int16_t>(library.CtsCount(count)); });
}

int16_t CTSVIEW(struct port_cts_view* view)
{
    return NoThrowAcrossC<int16_t>(0, [&] { return library.ReadCtsView(view); });
}

int16_t CTSPROVEN(int32_t hz, int64_t narrowest_ns)
{
    return NoThrowAcrossC<int16_t>(0, [&] { return library.KeepProof(hz, narrowest_ns); });
}

int16_t CTSWAIT(int16_t level, int32_t timeout_us)
{
    return NoThrowAcrossC<int16_t>(-1, [&] { return library.CtsWait(level, timeout_us); });
}

int32_t CTSEDGES(struct port_cts_edge* edges, int32_t capacity)
{
    return NoThrowAcrossC<int32_t>(-1, [&] { return library.TimedEdges(edges, capacity); });
}

} // extern "C"
