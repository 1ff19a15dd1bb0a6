// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace libport::serial {

/// An FTDI adapter's latency timer held at 1 ms while the port is open, and
/// put back as it was when this ends.
///
/// ftdi_sio sends the modem status once per latency period (16 ms unless
/// set otherwise); with ASYNC_LOW_LATENCY among the port's serial flags its
/// write_latency_timer programs 1 ms instead. That flag is one of those a
/// user may change without CAP_SYS_ADMIN (ASYNC_USR_MASK), through
/// TIOCGSERIAL/TIOCSSERIAL on the port's descriptor. A port that already has
/// it keeps it, and keeps it after: only what this set is taken back.
class LowLatency {
public:
    /// Sets the flag through fd, which must stay open until this ends.
    explicit LowLatency(int fd);
    ~LowLatency();
    LowLatency(const LowLatency&) = delete;
    LowLatency& operator=(const LowLatency&) = delete;

    /// True when this set the flag (and will clear it).
    bool Engaged() const { return engaged_; }

private:
    int fd_;
    bool engaged_ = false;
};

} // namespace libport::serial
