// A Port library that lacks REALTIME: every other routine is here and does
// nothing, so a binding that resolves routines one by one, as they are first
// called, would get along with it until the first gate.
#define PORT_BUILDING_LIBRARY
#include "libport/port.h"

int16_t OPENCOM(const char*)
{
    return 1;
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
