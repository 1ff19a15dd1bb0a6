// SPDX-License-Identifier: GPL-3.0-or-later
// The Port library's C routines, written once for both libraries: each is
// one call of the method of the same meaning on the library's one object,
// shielded so that no exception reaches a C caller. Each library's folder
// names its class in ExportedLibrary.h, found there when this file is built
// into that library.
#include "libport/port.h"

#include "ExportedLibrary.h"
#include "libport/common/CBoundary.h"

using libport::common::shielded;

namespace {
using Library = libport::common::ExportedLibrary;
// Built when the library is loaded, so TIMEREAD before any TIMEINIT counts
// from the load.
Library library;
} // namespace

extern "C" {

int16_t OPENCOM(const char* config)
{
    return shielded<int16_t>(0, [&] { return library.open(config) ? int16_t{1} : int16_t{0}; });
}

void CLOSECOM(void)
{
    shielded([] { library.close(); });
}

void DTR(int16_t level)
{
    shielded([&] { library.setDtr(level); });
}

void RTS(int16_t level)
{
    shielded([&] { library.setRts(level); });
}

void TXD(int16_t level)
{
    shielded([&] { library.setTxd(level); });
}

int16_t CTS(void)
{
    return shielded<int16_t>(0, [] { return library.cts(); });
}

void TIMEINIT(void)
{
    shielded([] { library.restartClock(); });
}

int32_t TIMEREAD(void)
{
    return shielded<int32_t>(0, [] { return library.elapsedMs(); });
}

int64_t TIMEREADNS(void)
{
    return shielded<int64_t>(0, [] { return library.elapsedNs(); });
}

void REALTIME(int16_t on)
{
    shielded([&] { library.realtime(on); });
}

const char* OPENERROR(void)
{
    return shielded<const char*>("", [] { return library.openError(); });
}

int16_t CTSCOUNT(struct port_cts_count* count)
{
    return shielded<int16_t>(0, [&] { return library.ctsCount(count); });
}

int16_t CTSVIEW(struct port_cts_view* view)
{
    return shielded<int16_t>(0, [&] { return library.ctsView(view); });
}

} // extern "C"
