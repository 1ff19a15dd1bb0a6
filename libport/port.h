/*
 * The Port library: a serial port's control lines and a millisecond clock.
 *
 * Two libraries implement this interface under the same file name
 * (libport.so.1): one drives real serial ports, the other simulates a signal
 * source. A program loads whichever one the dynamic loader finds.
 *
 * All calls come from one thread. No call raises an exception or blocks for
 * longer than the operating system takes to answer it.
 */
#ifndef PORT_H
#define PORT_H

#include <stdint.h>

#if defined(PORT_BUILDING_LIBRARY)
#define PORT_API __attribute__((visibility("default")))
#else
#define PORT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** Opens the port a text "COMn,baud,parity,databits,stopbits" names; 0 when it cannot be opened. */
PORT_API int16_t OPENCOM(const char* config);

/** Closes the open port, if any. */
PORT_API void CLOSECOM(void);

/** Sets the DTR output of the open port: 1 on, 0 off. */
PORT_API void DTR(int16_t level);

/** Sets the RTS output of the open port: 1 on, 0 off. */
PORT_API void RTS(int16_t level);

/** Holds the TxD output of the open port on (a break) for 1, releases it for 0. */
PORT_API void TXD(int16_t level);

/** Returns 1 while the CTS input of the open port is asserted, 0 otherwise or with no port open. */
PORT_API int16_t CTS(void);

/** Restarts the millisecond clock at zero. */
PORT_API void TIMEINIT(void);

/** Returns whole milliseconds since the last TIMEINIT (or the library's load); never decreases. */
PORT_API int32_t TIMEREAD(void);

/** Raises the calling thread to real-time scheduling for -1, restores its former scheduling for 0. */
PORT_API void REALTIME(int16_t on);

/** Optional (a library may lack it): why the port is not usable, the reason the last OPENCOM gave 0 or
 *  that the open port's device went away, as UTF-8 text for the user; "" when there is nothing to
 *  report; the text stays valid until the next call of any routine. */
PORT_API const char* OPENERROR(void);

#ifdef __cplusplus
}
#endif

#endif /* PORT_H */
