// SPDX-License-Identifier: GPL-3.0-or-later
// The Port library's C routines, each forwarded to the library class below.
// Both libraries' Exports.cpp differ only in the class they forward to: each
// routine is one call of the method of the same meaning, shielded so that no
// exception reaches a C caller.
#include "libport/port.h"

#include "libport/CBoundary.h"
#include "libport/serial/SerialLibrary.h"

using libport::shielded;

namespace {
using Library = libport::serial::SerialLibrary;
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
