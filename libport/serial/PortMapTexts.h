// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace libport::serial {

/// What PortMap says in the user's language: why a mapping file or one of
/// its lines cannot be used, where a port's device came from, and why a port
/// is refused rather than given its default device.
class PortMapTexts {
public:
    /// A file that open() or read() refused with error.
    static std::string CannotRead(int error);
    static std::string FileTooLarge(std::size_t mostBytes);

    static std::string LineTooLong(std::size_t mostBytes);
    static std::string NoEquals();
    static std::string NotAPortName(std::string_view name);
    static std::string NoDevice();
    static std::string DeviceHoldsNul(std::string_view device);
    static std::string DeviceNotFullPath(std::string_view device);
    static std::string DevicePathTooLong(std::size_t mostBytes);
    static std::string AlreadyMapped(unsigned portNumber, unsigned earlierLine);
    /// Follows what is wrong with a line that seems meant for a port.
    static std::string SeemsToMean(unsigned portNumber);
    /// Follows what is wrong with a line that is left out.
    static std::string LineSkipped();
    /// The problems of a file past those listed, counted in one.
    static std::string MoreUnusableLines(std::size_t count);

    /// "file, line n: what", or "file: what" for the whole file (line 0).
    static std::string ProblemAt(const std::string& file, unsigned line, const std::string& what);

    /// Where a port's device came from.
    static std::string MappedByVariable(const std::string& variable);
    static std::string MappedByFile(const std::string& file, unsigned line);

    /// Why a port that file may map (line, or 0 for a file not read whole)
    /// opens nothing rather than fallback, its default device.
    static std::string Refusal(unsigned portNumber, const std::string& file, unsigned line,
                               const std::string& fallback);
};

} // namespace libport::serial
