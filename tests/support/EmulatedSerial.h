// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <termios.h>
#include <vector>

namespace tests {

/// Emulated serial devices for tests: a umockdev testbed in which each device
/// (by default /dev/ttyUSB0 and /dev/ttyUSB1, names this machine does not
/// have) is a pty with a sysfs entry, so libserialport opens it like a USB
/// adapter. An ioctl handler stands in for the modem lines: it records DTR,
/// RTS (TIOCMBIS/TIOCMBIC/TIOCMSET) and break (TIOCSBRK/TIOCCBRK) and answers
/// TIOCMGET with the CTS level the test sets. Every other ioctl goes to the
/// pty; termios calls (tcgetattr/tcsetattr) reach the pty directly, and the
/// pty master shows what was set. A pty holds only 8N: the kernel forces
/// CS8 and no parity, so 5-7 data bits and parity cannot be read back.
///
/// Use:
///   - The test process must run with LD_PRELOAD=libumockdev-preload.so.0
///     (CTest ENVIRONMENT, or under umockdev-wrapper); under ASan also
///     ASAN_OPTIONS=verify_asan_link_order=0. Keep TMPDIR short (e.g. /tmp):
///     the ioctl sockets live below it and their path must fit 108 bytes.
///     The constructor throws when the preload is missing.
///   - mapPorts() sets PORT_COM1, PORT_COM2, ... to the devices, so the
///     serial Port library's COM1 is /dev/ttyUSB0 and so on.
///   - A child process (e.g. build/bin/plostera started with posix_spawn)
///     sees the same devices as long as it inherits the environment: the
///     testbed sets UMOCKDEV_DIR in this process, and LD_PRELOAD is already
///     there. The handler in this process answers the child's ioctls.
///   - The handler runs on umockdev's own thread; the line state is atomic,
///     so the test thread may set CTS (setCts, or driveCts for a square wave
///     from a thread of the fixture) and read DTR/RTS/break at any time.
///     Each emulated ioctl is a socket round trip of about 100 us.
///   - setAnswering(i, false) makes every ioctl on the device fail with EIO,
///     as an adapter that stops answering.
///   - Each device is an FTDI USB adapter in sysfs (maker, product, driver)
///     with a stable name /dev/serial/by-id/usb-FTDI_..._PLOSTERA<i>-if00-port0,
///     a link to it as udev makes one.
///   - unplug(i) pulls the adapter out: its sysfs entries and stable name go,
///     and descriptors opened before fail every ioctl with EIO from then on.
///     replug(i) plugs it in again as the kernel does while the old tty is
///     still held open: under the next free name (devicePath(i) tells which),
///     with the same stable name pointing at it.
class EmulatedSerial {
public:
    explicit EmulatedSerial(std::vector<std::string> deviceNames = {"ttyUSB0", "ttyUSB1"});
    ~EmulatedSerial();
    EmulatedSerial(const EmulatedSerial&) = delete;
    EmulatedSerial& operator=(const EmulatedSerial&) = delete;

    /// True when this process runs under the umockdev preload.
    static bool preloaded();

    std::size_t size() const;
    /// "/dev/ttyUSB0" for device 0, as programs open it.
    std::string devicePath(std::size_t device) const;
    /// "/dev/serial/by-id/usb-FTDI_..." for device i, a link to devicePath(i).
    std::string stableName(std::size_t device) const;
    /// The folder that stands in for / under the preload (its dev/ and sys/).
    std::string testbedRoot() const;
    /// Sets PORT_COM<i+1> to device i's path, for every device.
    void mapPorts() const;
    /// The same mapping as "PORT_COMn=/dev/..." texts, e.g. for a child's environment.
    std::vector<std::string> portEnvironment() const;

    void setCts(std::size_t device, bool asserted);
    /// Toggles CTS at hz (a 50 % square wave) from a thread until stopCts or destruction.
    void driveCts(std::size_t device, double hz);
    void stopCts();

    bool dtr(std::size_t device) const;
    bool rts(std::size_t device) const;
    bool breakOn(std::size_t device) const;
    /// How many times the device was asked for its modem lines (TIOCMGET).
    long ctsReads(std::size_t device) const;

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
