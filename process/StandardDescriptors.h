// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace process {

/// Standard input, output and error open before anything else opens a file.
///
/// A program started with one of them closed (`>&-`, a careless parent)
/// would otherwise hand that number to the next file it opens: the serial
/// port, a trace or a mapping file would then receive what the program
/// writes to its standard output or error, and the port's line would carry
/// the CSV or a warning. Like a daemon, the program puts /dev/null in each
/// closed place first.
class StandardDescriptors {
public:
    /// How a closed standard output is filled.
    enum class ClosedOutput {
        Discard, ///< written to /dev/null: what goes there is not missed
        Refuse,  ///< /dev/null opened for reading only: every write fails (EBADF)
    };

    /// Opens /dev/null in each closed place among 0, 1 and 2: standard input
    /// for reading, standard error for writing, standard output as `output`
    /// says. Returns false when a place stays closed (no /dev/null); the
    /// program should then end before it opens anything.
    static bool EnsureOpen(ClosedOutput output) noexcept;
};

} // namespace process
