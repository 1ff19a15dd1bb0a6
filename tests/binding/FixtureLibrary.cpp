// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-ins for a Port library, built from this one file in four variants:
// - PORT_FIXTURE_LACKS_REALTIME: every routine but REALTIME, so a binding that
//   resolved routines one by one, as they are first called, would get along
//   with it until the first gate;
// - PORT_FIXTURE_HAS_OPENERROR: the nine routines and OPENERROR, which names
//   the text of the last OPENCOM, so a caller can tell that it is asked afresh;
// - PORT_FIXTURE_HAS_CTSCOUNT: the nine routines and CTSCOUNT, which gives a
//   count that no real port would, so a caller can tell where it came from;
// - none: the nine routines alone, as the original platform library has them.
// OPENCOM refuses every port; the other routines do nothing.
#define PORT_BUILDING_LIBRARY
#include "libport/port.h"

#include <string>

namespace {
std::string lastConfig;
} // namespace

int16_t OPENCOM(const char* config)
{
    lastConfig = config != nullptr ? config : "";
    return 0;
}
void CLOSECOM() {}
void DTR(int16_t) {}
void RTS(int16_t) {}
void TXD(int16_t) {}
int16_t CTS()
{
    return 0;
}
void TIMEINIT() {}
int32_t TIMEREAD()
{
    return 0;
}
#ifndef PORT_FIXTURE_LACKS_REALTIME
void REALTIME(int16_t) {}
#endif
#ifdef PORT_FIXTURE_HAS_CTSCOUNT
int16_t CTSCOUNT(struct port_cts_count* count)
{
    *count = {4242, 0xFFFFFFF0U, 1, 1234567};
    return 1;
}
#endif
#ifdef PORT_FIXTURE_HAS_OPENERROR
const char* OPENERROR()
{
    static std::string reason;
    reason = "refused: " + lastConfig;
    return reason.c_str();
}
#endif
