// The nine C routines of the Port library over real serial ports.
#include "libport/port.h"

#include "libport/CBoundary.h"
#include "libport/serial/SerialLibrary.h"

using libport::shielded;

namespace {
// Built when the library is loaded, so TIMEREAD before any TIMEINIT counts
// from the load.
libport::serial::SerialLibrary library;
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
    shielded([&] { library.setBreak(level); });
}

int16_t CTS(void)
{
    return shielded<int16_t>(0, [] { return library.cts(); });
}

void TIMEINIT(void)
{
    library.restartClock();
}

int32_t TIMEREAD(void)
{
    return library.elapsedMs();
}

void REALTIME(int16_t on)
{
    library.realtime(on);
}

} // extern "C"
