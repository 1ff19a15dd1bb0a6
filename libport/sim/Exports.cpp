// The nine C routines of the Port library as a simulated signal source.
#include "libport/port.h"

#include "libport/CBoundary.h"
#include "libport/sim/SimLibrary.h"

using libport::shielded;

namespace {
// Built when the library is loaded, so TIMEREAD before any TIMEINIT counts
// from the load.
libport::sim::SimLibrary library;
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
    shielded([&] { library.setLine("DTR", level); });
}

void RTS(int16_t level)
{
    shielded([&] { library.setLine("RTS", level); });
}

void TXD(int16_t level)
{
    shielded([&] { library.setLine("TXD", level); });
}

int16_t CTS(void)
{
    return library.cts();
}

void TIMEINIT(void)
{
    shielded([] { library.restartClock(); });
}

int32_t TIMEREAD(void)
{
    return library.elapsedMs();
}

void REALTIME(int16_t on)
{
    shielded([&] { library.realtime(on); });
}

} // extern "C"
