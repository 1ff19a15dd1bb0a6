// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <termios.h>
#include <vector>

namespace tests {

/// Emulated serial devices for tests: a umockdev testbed in which each device
/// (by default /dev/ttyUSB0 and /dev/ttyUSB1, names this machine does not
/// have) is a pty with a sysfs entry, so libserialport opens it like a real
/// port. An ioctl handler stands in for the driver: it records DTR, RTS
/// (TIOCMBIS/TIOCMBIC/TIOCMSET) and break (TIOCSBRK/TIOCCBRK), answers
/// TIOCMGET, the modem-line counters (TIOCGICOUNT, TIOCMIWAIT) and ftdi_sio's
/// serial flags (TIOCGSERIAL/TIOCSSERIAL) as the device's Model says, with
/// CTS a function of time; a ticker thread moves each driver's own time on
/// (interrupts, packets), so that a wait ends when the driver would end it.
/// Every other ioctl goes to the pty; termios calls (tcgetattr/tcsetattr)
/// reach the pty directly, and the pty master shows what was set; the driver
/// sees the settings at its next ioctl (and at once after an ioctl(TCSETS)).
/// A pty holds only 8N: the kernel forces CS8 and no parity, so 5-7 data
/// bits and parity cannot be read back.
///
/// Use:
///   - The test process must run with LD_PRELOAD=libumockdev-preload.so.0
///     (CTest ENVIRONMENT, or under umockdev-wrapper); under ASan also
///     ASAN_OPTIONS=verify_asan_link_order=0. Keep TMPDIR short (e.g. /tmp):
///     the ioctl sockets live below it and their path must fit 108 bytes.
///     The constructor throws when the preload is missing.
///   - mapPorts() sets PORT_COM1, PORT_COM2, ... to the devices, so the
///     serial Port library's COM1 is the first device and so on.
///   - A child process (e.g. build/bin/plostera started with posix_spawn)
///     sees the same devices as long as it inherits the environment: the
///     testbed sets UMOCKDEV_DIR in this process, and LD_PRELOAD is already
///     there. The handler in this process answers the child's ioctls.
///   - The handler runs on umockdev's own thread; the line state is locked,
///     so the test thread may set CTS (setCts, glitchCts, or driveCts for a
///     square wave from a thread of the fixture) and read DTR/RTS/break at
///     any time. Each emulated ioctl is a socket round trip of about 100 us.
///   - setAnswering(i, false) makes every ioctl on the device fail with EIO,
///     as an adapter that stops answering; a TIOCMIWAIT pending then ends with EIO.
///   - USB devices have a stable name /dev/serial/by-id/usb-<maker>_<product>_PLOSTERA<i>-if00[-port0],
///     a link to the device as udev makes one; UARTs have none.
///   - unplug(i) pulls the adapter out: its sysfs entries and stable name go,
///     and descriptors opened before fail every ioctl with EIO from then on.
///     replug(i) plugs it in again as the kernel does while the old tty is
///     still held open: under the next free name (devicePath(i) tells which),
///     with the same stable name pointing at it.
///   - A TIOCMIWAIT whose caller gave up (a thread cancelled, its descriptor
///     closed) stays pending here, as umockdev cannot tell; when it is dropped
///     umockdev's warning about the client's open stream is silenced. Until
///     it ends, umockdev serves no other request on that descriptor (it
///     serves one at a time), where the kernel would have ended the wait.
class EmulatedSerial {
public:
    /// How a device sits in sysfs and how its driver answers for CTS.
    ///
    /// A Driver other than Generic plays one of the kernel's drivers as its
    /// source reads: what a TIOCMGET shows (a fresh read, a cached status, a
    /// slow USB control transfer, or CTS always set), and how and when the
    /// driver's count (icount.cts) moves. The line is a function of time
    /// (setCts, glitchCts, driveWave), so a driver sees it at the instants it
    /// really would, however fast the wave and however slow the ioctls.
    struct Model {
        enum class Counting {
            None,      ///< TIOCGICOUNT and TIOCMIWAIT fail with ENOTTY (a pty)
            Never,     ///< both answer, but the CTS count never moves (cp210x, cdc-acm)
            AfterWait, ///< counts each change once a TIOCMIWAIT has armed it
            Always,    ///< counts each change from the start
            Merging,   ///< counts as the 8250 does (Driver::Uart8250)
            Doubling,  ///< counts two for each change: a count that moves out of step with the line
        };
        enum class Bus {
            UsbSerial, ///< a usb-serial adapter: ttyUSB<n>, the tty below the adapter's port
            UsbAcm,    ///< a CDC-ACM device: ttyACM<n>, the tty below the USB interface
            Uart,      ///< a UART on the board (pnp): ttyS<n>, major 4, minor 64 + n
            Platform,  ///< a UART of a system on chip (ttyAMA<n>, ttymxc<n>), from the device tree
        };
        enum class Driver {
            Generic,  ///< counts as `counting` says, at the instant of each change
            Uart8250, ///< per MSR read while the modem-status interrupt is on; polled where irq is 0
            Pl011,    ///< XOR of the level at the handler and the last one seen, lagging, once armed
            GpioCts,  ///< as Pl011, the line a GPIO (mctrl_gpio): cts-gpios in the device tree
            Ftdi,     ///< XOR per status packet every latency period; a sample is a control transfer
            Cached,   ///< pl2303, ch341: a sample is the status last polled from the interrupt endpoint
            Cp210x,   ///< a sample is a control transfer; the count answers and never moves
            CdcAcm,   ///< CTS always set; the count never moves; TIOCMIWAIT never wakes
            NoCts,    ///< CTS never set (sbsa-uart, max310x); the count never moves; TIOCMIWAIT never wakes
            /// sc16is7xx: XOR of the level at a threaded handler and the last one
            /// seen, from the start; TIOCMGET gives that cached level, so the
            /// pair is always consistent.
            ThreadedLevel,
        };
        Counting counting = Counting::None;
        Bus bus = Bus::UsbSerial;
        std::string driver;
        std::string vendorId; ///< USB only, as are the two below
        std::string maker;
        std::string product;
        Driver kind = Driver::Generic;
        int irq = 4; ///< UARTs: the tty's irq attribute; 0 is a polled 8250
        /// Uart8250: from a change to the interrupt handler's MSR read (changes
        /// within it merge); Pl011/GpioCts: from a change to the handler's read of the level.
        std::int64_t latencyNs = 0;
        /// Each interrupt is served latencyNs plus a random share of this
        /// later (uniform, drawn per interrupt): a latency that varies.
        std::int64_t latencySpreadNs = 0;
        /// Polled 8250: its poll period; Cached: bInterval; Ftdi: its latency timer.
        std::int64_t periodNs = 0;
        /// Uart8250: a TIOCMIWAIT answers this long after the change that moved
        /// the count, plus a random share of wakeLatencySpreadNs (uniform, drawn
        /// per change), never before the handler counted it: the interrupt and
        /// the kernel's wake-up of the waiter as a loaded machine gives them. A
        /// thread of the device's own answers at that instant (it sleeps until
        /// just before it, then spins); it and umockdev's thread, which carries
        /// the answer on, run SCHED_FIFO where allowed, as the kernel's
        /// interrupts are not kept waiting by user threads. Both 0: a wait ends
        /// at the driver's next look (the ticker's 0.5 ms, or an ioctl).
        std::int64_t wakeLatencyNs = 0;
        std::int64_t wakeLatencySpreadNs = 0;
        /// What one TIOCMGET costs beyond the emulated ioctl (a USB control transfer).
        std::int64_t sampleCostNs = 0;
        /// Each open() raises DTR and RTS, as tty_port_block_til_ready does
        /// while the settings carry a baud rate. Off by default: the tests
        /// written before it read the outputs as the library alone set them.
        bool openRaisesLines = false;

        static Model ftdi();
        static Model pl2303();
        static Model ch341();
        static Model cp210x();
        static Model cdcAcm();
        /// An 8250 UART with an irq: counts per MSR read once a TIOCMIWAIT has switched its MSI on.
        static Model uart8250();
        /// An 8250 on a loaded machine: its interrupt served 50 to 75 us late,
        /// varying; at 20 kHz each read finds three changes, which keep parity.
        static Model uart8250UnderLoad();
        /// An 8250 whose TIOCMIWAIT answers 5 to 50 us after each change, at
        /// random: its interrupt served 5 us after the change.
        static Model uart8250LateWakes();
        /// An 8250 without an irq (irq 0): counted only at each poll.
        static Model uart8250Polled();
        static Model pl011();
        /// An i.MX UART whose CTS is a GPIO line.
        static Model gpioCts();
        /// A UART (driver "serial") whose driver counts as given.
        static Model uart(Counting counting);
        /// An SBSA UART (amba-pl011's sbsa-uart ops): no modem lines at all.
        static Model sbsaUart();
        /// A MAX310x UART on SPI: CTS is the chip's own flow control, never reported.
        static Model max310x();
        /// An SC16IS7xx UART on I2C/SPI: a driver the library does not know,
        /// counting levels in a threaded handler (hundreds of us late).
        static Model sc16is7xx();
    };

    struct Device {
        std::string name; ///< the kernel's name: ttyUSB0, ttyACM0, ttyS70
        Model model;
    };

    /// FTDI adapters of these names.
    explicit EmulatedSerial(std::vector<std::string> deviceNames = {"ttyUSB0", "ttyUSB1"});
    explicit EmulatedSerial(std::vector<Device> devices);
    ~EmulatedSerial();
    EmulatedSerial(const EmulatedSerial&) = delete;
    EmulatedSerial& operator=(const EmulatedSerial&) = delete;

    /// True when this process runs under the umockdev preload.
    static bool preloaded();

    std::size_t size() const;
    /// "/dev/ttyUSB0" for device 0, as programs open it.
    std::string devicePath(std::size_t device) const;
    /// "/dev/serial/by-id/usb-FTDI_..." for a USB device, a link to devicePath(i); empty for a UART.
    std::string stableName(std::size_t device) const;
    /// The folder that stands in for / under the preload (its dev/ and sys/).
    std::string testbedRoot() const;
    /// Sets PORT_COM<i+1> to device i's path, for every device.
    void mapPorts() const;
    /// The same mapping as "PORT_COMn=/dev/..." texts, e.g. for a child's environment.
    std::vector<std::string> portEnvironment() const;

    /// A loopback plug: RTS wired to CTS. Each change of RTS is a change of
    /// the line at the instant the driver puts it out, and the driver shows
    /// it as it shows any change of CTS (its latency, its cache's refresh,
    /// its counting rule). On a USB adapter the change of RTS is a control
    /// transfer, as every driver's set of the control lines is: the ioctl
    /// takes its time, and the line changes as it ends.
    void wireRtsToCts(std::size_t device, bool wired = true);

    void setCts(std::size_t device, bool asserted);
    /// CTS flips and flips back faster than any driver looks: TIOCMGET never
    /// sees it, an exact counter counts two changes, a Merging one one.
    void glitchCts(std::size_t device);
    /// Toggles CTS at hz (a 50 % square wave) from a thread until stopCts or
    /// destruction; with rises, from low, that many rises, ending low.
    void driveCts(std::size_t device, double hz, std::optional<long> rises = std::nullopt);
    /// A wave of hz with the given share high (0.01: 1 % pulses), from now
    /// until stopCts (or, with rises, that many rises, ending low), computed
    /// as a function of time: any rate works.
    void driveWave(std::size_t device, double hz, double duty, std::optional<long> rises = std::nullopt);
    /// Waits until the rises driveCts was given are out.
    void awaitCts();
    /// Ends the wave: the line keeps the level it has.
    void stopCts();
    /// The system resumed from suspend: an 8250's modem-status interrupt is off again.
    void resume(std::size_t device);
    /// Whether an 8250's modem-status interrupt (or a pl011's, a GPIO's) is on.
    bool modemStatusInterrupt(std::size_t device) const;
    /// The FTDI driver's latency timer in ms, as latency_timer shows it.
    int latencyTimer(std::size_t device) const;

    /// One change the driver counted: its count just after it, and the
    /// instant (steady_clock, in ns) of the line's change that raised it.
    struct CountedChange {
        std::uint32_t count = 0;
        std::int64_t atNs = 0;
    };
    /// The changes an 8250 (Driver::Uart8250) counted so far, in order.
    std::vector<CountedChange> countedChanges(std::size_t device) const;
    /// How many TIOCMIWAITs the device was asked for.
    long waitRequests(std::size_t device) const;

    /// The driver's count of CTS changes (icount.cts), e.g. set near the wrap.
    std::uint32_t ctsChanges(std::size_t device) const;
    void setCtsChanges(std::size_t device, std::uint32_t changes);

    bool dtr(std::size_t device) const;
    bool rts(std::size_t device) const;
    bool breakOn(std::size_t device) const;
    /// How many times the device was asked for its modem lines (TIOCMGET).
    long ctsReads(std::size_t device) const;
    /// How many times it was asked for its counters or to wait (TIOCGICOUNT, TIOCMIWAIT).
    long countRequests(std::size_t device) const;
    /// How often the device was opened (see Model::openRaisesLines).
    long opens(std::size_t device) const;
    /// Every ioctl the device served (the modem lines, counters, waits, termios, ...).
    long ioctlsServed(std::size_t device) const;
    /// The TIOCMIWAITs it holds now.
    std::size_t pendingWaits(std::size_t device) const;

    void setAnswering(std::size_t device, bool answering);
    void unplug(std::size_t device);
    void replug(std::size_t device);

    /// The pty's termios as the kernel holds it (read through the master).
    termios settings(std::size_t device) const;
    /// Leaves the pty with these settings, as a previous program would have.
    void setSettings(std::size_t device, const termios& settings);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tests
