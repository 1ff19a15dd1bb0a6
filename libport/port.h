// SPDX-License-Identifier: GPL-3.0-or-later
/*
 * The Port library: a serial port's control lines and a millisecond clock.
 *
 * Two libraries implement this interface under the same file name
 * (libport.so.1): one drives real serial ports, the other simulates a signal
 * source. A program loads whichever one the dynamic loader finds. Both keep
 * every rule written here; what one of them does beyond that is its own.
 *
 * All calls come from one thread. No call raises an exception or blocks for
 * longer than the operating system takes to answer it.
 *
 * Ports. At most one port is open at a time, and the line routines and CTS
 * act on it. A port is named "COMn"; which device that is, is the library's
 * business (the serial library maps COMn to a device path, so two names that
 * map to the same device name the same port).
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

/**
 * Opens the port that a text "COMn,baud,parity,databits,stopbits" names, at
 * those settings.
 *
 * The text is well-formed when, with no spaces: n is 1 to 255 without a
 * leading zero ("COM" in any letter case); baud is a rate a Linux serial
 * port takes without a custom divisor (50 ... 4000000, e.g. 9600); parity is
 * N, E or O (any case); data bits are 5 to 8; stop bits are 1 or 2.
 *
 * - A malformed text (or NULL) opens nothing and gives 0; the port that is
 *   open stays open, untouched.
 * - The port that is already open: it stays open, its lines keep their
 *   levels, and the call gives non-zero. Other settings are applied to it;
 *   when the device refuses them the call gives 0 and the port stays open.
 *   Once its device has gone away (a line routine or CTS met an I/O error,
 *   as when an adapter is unplugged), the call opens it afresh instead.
 * - Another port: the open one is closed first, also when the new one then
 *   cannot be opened, so after a 0 no port is open and no line routine acts
 *   on the old one again.
 *
 * @return non-zero when the port is open, 0 when it cannot be opened (a
 *         missing device, one another program holds, one the user may not
 *         open, or one that refuses the settings).
 */
PORT_API int16_t OPENCOM(const char* config);

/** Closes the open port; with no port open, does nothing. */
PORT_API void CLOSECOM(void);

/** Sets the DTR output of the open port: on for any non-zero level, off for 0. No port open: nothing. */
PORT_API void DTR(int16_t level);

/** Sets the RTS output of the open port: on for any non-zero level, off for 0. No port open: nothing. */
PORT_API void RTS(int16_t level);

/**
 * Holds the TxD output of the open port on (a break) for any non-zero level,
 * releases it for 0. No port open: nothing.
 */
PORT_API void TXD(int16_t level);

/**
 * Samples the CTS input of the open port.
 *
 * @return 1 while CTS is asserted; 0 when it is not, when no port is open, and
 *         when the device does not answer.
 */
PORT_API int16_t CTS(void);

/** Restarts the millisecond clock at zero. */
PORT_API void TIMEINIT(void);

/**
 * Reads the millisecond clock.
 *
 * @return whole milliseconds since the last TIMEINIT, or since the library was
 *         loaded when there was none. The clock is monotonic (changes of the
 *         wall clock do not move it) and never decreases: it stops at
 *         INT32_MAX, 24.8 days after its start, rather than wrap.
 */
PORT_API int32_t TIMEREAD(void);

/**
 * Raises the calling thread's scheduling for a gate (any non-zero value), or
 * restores it (0).
 *
 * Raising gives the thread the strongest scheduling the system allows it to
 * keep for a whole second; where nothing is allowed it does nothing, silently.
 * Threads and processes that the raised thread starts do not inherit the
 * raise (SCHED_RESET_ON_FORK). A second raise before a restore changes
 * nothing. 0 restores exactly the scheduling the thread had before the raise;
 * with nothing raised it does nothing.
 *
 * One thread raises and restores. 0 from any other thread is refused: it
 * changes nothing, and the raising thread stays raised until it restores
 * itself (where the system limits real-time threads, the raise still ends in
 * a nice value at the end of the stretch the limit allows). A thread that
 * ends raised takes its raise with it; the next raise, from any thread, then
 * starts afresh. The raise may take up to 250 ms where a priority broker on
 * the system bus must be asked, and then only once: a broker that does not
 * answer in time is not asked again.
 */
PORT_API void REALTIME(int16_t on);

/**
 * Why the port is not usable, in UTF-8 text meant for the user: the reason
 * the last OPENCOM gave 0, or that the open port's device went away.
 *
 * The text is in the user's language where the library knows that language,
 * and Czech otherwise. The user's language is the locale's, taken from the
 * environment when the text is made: the first of LC_ALL, LC_MESSAGES and
 * LANG that is set and not empty. This project's libraries give English under
 * an English locale (en, en_GB.UTF-8, ...) and Czech under every other one.
 *
 * Optional: a library may lack this routine; a program looks it up by name
 * and must work without it.
 *
 * @return an empty string when there is nothing to report. The text stays
 *         valid until the next call of any routine.
 */
PORT_API const char* OPENERROR(void);

/**
 * Reads the same clock as TIMEREAD, finer: nanoseconds since the last
 * TIMEINIT (or since the library was loaded when there was none). Cheap
 * enough to be called every few hundred nanoseconds.
 *
 * Optional: a library may lack this routine; a program looks it up by name
 * and, without it, times in TIMEREAD's whole milliseconds only.
 *
 * @return the clock in nanoseconds, at least 0; between two TIMEINIT calls it
 *         never decreases, and its whole milliseconds are what TIMEREAD gives
 *         at the same instant (until TIMEREAD stops at INT32_MAX).
 */
PORT_API int64_t TIMEREADNS(void);

/** One reading of the open port's own count of CTS changes. */
struct port_cts_count {
    /** Which opening the count belongs to: changes whenever OPENCOM opens a
     *  port afresh, and stays while the same port stays open. Two counts of
     *  different openings cannot be compared. */
    uint32_t opening;
    /** Changes of CTS, both directions, that the port has counted during
     *  this opening. Wraps at 2^32: take differences modulo 2^32. */
    uint32_t changes;
    /** CTS at the instant of the count: 1 asserted, 0 not. */
    int16_t level;
    /** The instant of the count on the library's clock: nanoseconds since
     *  the last TIMEINIT (or since the library was loaded when there was
     *  none), the same clock that TIMEREAD reads in whole milliseconds. A
     *  TIMEINIT between two counts restarts it: their instants then cannot
     *  be compared. */
    int64_t at_ns;
};

/** What CTSCOUNT answers, as its int16_t: whether the open port counts. The
 *  one shape of that answer, from the port up to the gate. */
enum port_count_answer {
    PORT_NO_PORT = -1, /**< no port is open */
    PORT_SAMPLES = 0,  /**< the open port cannot count: sample CTS instead */
    PORT_COUNTS = 1    /**< the open port counts: the reading is filled in */
};

/**
 * Reads how often the open port's CTS input has changed, as the port itself
 * counted it, whatever the calling thread was doing meanwhile.
 *
 * The changes, the level and the instant are one consistent reading: with N
 * changes between two readings of the same opening, the level s at the first
 * and e at the second, the line rose (N + e - s) / 2 times in between. An odd
 * N + e - s proves that the port merged changes that came too close together.
 *
 * Whether the open port counts may change while it stays open: a library may
 * count only once it trusts the port's counter, and stop when it no longer
 * does. Two counts compare only when both calls gave 1 for the same opening
 * with no other answer between them.
 *
 * Optional: a library may lack this routine; a program looks it up by name
 * and, without it, samples CTS.
 *
 * @param count  filled in when the call gives PORT_COUNTS; untouched otherwise.
 * @return one of enum port_count_answer: PORT_COUNTS (1) when the open port
 *         counts and count holds its reading; PORT_SAMPLES (0) when the open
 *         port cannot count (the caller samples CTS instead); PORT_NO_PORT
 *         (-1) when no port is open.
 */
PORT_API int16_t CTSCOUNT(struct port_cts_count* count);

/** How the open port's CTS input reaches the library: what its driver lets
 *  a sample see, and whether and how it counts the changes. */
struct port_cts_view {
    /** What a sample of CTS shows: one of PORT_SIGHT_*. */
    int16_t sight;
    /** How the driver counts CTS changes: one of PORT_COUNTING_*. */
    int16_t counting;
    /** For PORT_SIGHT_CACHED: how often, in ns, the driver refreshes the
     *  status that a sample gives. For PORT_SIGHT_FRESH: the least time one
     *  sample takes where the driver must ask the device for it (a USB round
     *  trip), else 0. */
    int64_t refresh_ns;
    /** The kernel driver's name as the system shows it ("serial8250",
     *  "ftdi_sio", "pl2303", ...), NUL-terminated; empty when unknown. */
    char driver[32];
    /** The shortest high or low phase of CTS, in ns, that this port's samples
     *  and count are known to show right: a shorter one may merge with its
     *  neighbours, vanish, or fold into a slower signal, and nothing the port
     *  gives shows that it did. From what the driver is known to do, or, where
     *  proven_hz is set, from the user's loopback check; 0 where nothing is
     *  stated. */
    int64_t shortest_phase_ns;
    /** The highest rate, in Hz, of a square wave that the user's loopback
     *  check proved this very adapter gives exactly (see CTSPROVEN); 0 when the
     *  port has not been proven. Where it is set, shortest_phase_ns is the
     *  narrowest pulse that check proved. */
    int32_t proven_hz;
};

/** The driver cannot see CTS: samples and counts say nothing of the line
 *  (cdc_acm reports CTS always asserted). */
#define PORT_SIGHT_NONE 0
/** Each sample reads the line afresh. */
#define PORT_SIGHT_FRESH 1
/** Each sample gives a status that the driver refreshes every refresh_ns:
 *  the line may have changed, and changed back, in between. */
#define PORT_SIGHT_CACHED 2

/** The driver keeps no count of CTS changes, or one that never moves. */
#define PORT_COUNTING_NONE 0
/** Every change the hardware reports is counted; changes that come too close
 *  together merge into one (a UART's delta bit), which an odd sum shows. */
#define PORT_COUNTING_DELTA 1
/** Only a level that differs from the last one the driver saw is counted: two
 *  changes close together count as none, which no sum shows. */
#define PORT_COUNTING_LEVEL 2
/** The count moves only when the driver polls the port (no interrupt): at
 *  most one change per poll. Never exact for a fast line. */
#define PORT_COUNTING_POLLED 3

/**
 * Tells how the open port's CTS reaches the library, as its driver shows it.
 *
 * The view is found without privileges when the port opens and stays the
 * same while it stays open. It says what samples and counts of this port can
 * show; CTSCOUNT still decides, gate by gate, whether the port counts.
 *
 * Optional: a library may lack this routine; a program looks it up by name
 * and, without it (or with 0), takes every sample as a fresh look at the line.
 *
 * @param view  filled in when the call gives 1; untouched otherwise.
 * @return 1 when view holds the open port's view; 0 when the library cannot
 *         tell it for the open port; -1 when no port is open.
 */
PORT_API int16_t CTSVIEW(struct port_cts_view* view);

/**
 * Waits, asleep, until the open port's CTS input is no longer at `level`, or
 * until timeout_us has passed: the way to follow a line without spinning on
 * CTS, where the driver tells of its changes.
 *
 * It gives 1 at once when CTS already differs from `level`. It is the one
 * routine that blocks on purpose, for at most timeout_us (0 to 1000000; a
 * longer time is taken as 1000000), plus what the system takes to wake the
 * thread. A change and its return within the wait may be seen as no change;
 * a caller that must see every change counts them with CTSCOUNT.
 *
 * Optional: a library may lack this routine; a program looks it up by name
 * and, without it (or with -1), samples CTS instead.
 *
 * @param level      the level the caller last sampled: 1 asserted, 0 not.
 * @param timeout_us the longest wait, in microseconds.
 * @return 1 when CTS differs from `level` (sample it now), 0 when timeout_us
 *         passed with no change seen, -1 when no port is open or the open port
 *         cannot tell of its changes (sample instead).
 */
PORT_API int16_t CTSWAIT(int16_t level, int32_t timeout_us);

/**
 * Keeps what the user's loopback check proved of the open port as that
 * adapter's profile: the highest rate of a square wave, in Hz, and the
 * narrowest pulse, in ns, that the port gave exactly.
 *
 * The profile is keyed by the adapter's stable identity (its name under
 * /dev/serial/by-id, else its USB serial number, else the device's path for a
 * built-in UART) and kept in the user's state folder, so that CTSVIEW gives
 * it for every later opening of the same adapter, in any program of the same
 * user, in place of what the driver is known to do. hz 0 forgets the profile.
 *
 * Optional: a library may lack this routine; a program looks it up by name
 * and, without it, cannot keep a proof.
 *
 * @return 1 when the profile is kept (or forgotten), 0 when it cannot be (no
 *         stable identity, a state folder that cannot be written), -1 when no
 *         port is open.
 */
PORT_API int16_t CTSPROVEN(int32_t hz, int64_t narrowest_ns);

/** One change of the open port's CTS input, with the instant it came. */
struct port_cts_edge {
    /** Which opening the change belongs to, as port_cts_count's. */
    uint32_t opening;
    /** The change's number: the port's count of changes (CTSCOUNT's
     *  `changes`) just after it, in the same numbering, wrapping at 2^32.
     *  Two changes numbered a and b lie b - a changes apart (modulo 2^32), so
     *  two rises numbered a and b lie (b - a) / 2 periods apart, however many
     *  changes between them were not timed. */
    uint32_t change;
    /** CTS after the change: 1 it rose, 0 it fell. */
    int16_t level;
    /** The instant of the change on the library's clock: nanoseconds since
     *  the last TIMEINIT, negative for a change before it. */
    int64_t at_ns;
    /** How precise at_ns is: the change came no earlier than at_ns - within_ns
     *  and no later than at_ns + within_ns; 0 when at_ns is exact to the ns. */
    int64_t within_ns;
};

/**
 * Hands over the changes of the open port's CTS input that the library timed
 * since the last call (or since the port opened), oldest first: the instant
 * of each, how precise it is, and its number in the port's count.
 *
 * A library gives only instants it knows: a change whose instant it does not
 * know (merged with others in one wake-up, say) is not given, and its number
 * is then missing between the numbers of the changes given. So is every
 * change the library no longer holds: when more changes were timed than
 * `capacity` since the last call, the latest `capacity` are given and the
 * older ones are dropped; a library also keeps only a bounded number of them
 * between two calls. Changes of an earlier opening are never given.
 *
 * Optional: a library may lack this routine; a program looks it up by name
 * and, without it (or with -1), times the changes of CTS by its own samples,
 * or not at all.
 *
 * @param edges     room for `capacity` changes; filled from the first.
 * @param capacity  how many changes `edges` holds (at least 1).
 * @return how many changes were filled in (0 when none was timed since the
 *         last call); -1 when no port is open, or the open port cannot time
 *         its changes (it does not count them, or its driver cannot tell when
 *         they come).
 */
PORT_API int32_t CTSEDGES(struct port_cts_edge* edges, int32_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* PORT_H */
