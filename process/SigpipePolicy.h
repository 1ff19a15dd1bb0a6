// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace process {

/// What a program does when the reader of a pipe or socket it writes to has
/// gone away. Both programs hold a port that must be released on their way
/// out, so neither lets SIGPIPE end it in the middle of a write: the write
/// fails with EPIPE instead, and the program ends as it decides (the logger
/// as SIGPIPE would have ended it, once the port is released).
///
/// The Port libraries guard their own writes (libport::common::SigpipeHeldBack)
/// without touching the program's disposition: they cannot depend on this room.
class SigpipePolicy {
public:
    /// For the window: SIGPIPE caught by a handler that does nothing, not
    /// ignored, so that a program started from the window gets SIGPIPE's
    /// default back at its exec. When whoever started the program ignores
    /// SIGPIPE already, that does as well and is left as it is.
    static void IgnoreInThisProgramOnly();

    /// For the logger and its loopback check, which start no program:
    /// SIGPIPE ignored (SIG_IGN), as a program started from here would
    /// inherit it.
    static void IgnoreAlsoInChildren();
};

} // namespace process
