// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace libport::serial {

/// A device's name as the library resolves it. Links are followed by readlink
/// one at a time and `..` is taken lexically once the part before it is free
/// of links: realpath is not used, as umockdev's preload (which the tests
/// run under) returns broken results from it and crashes with a caller's
/// buffer. Nothing here opens a device.
class DeviceName {
public:
    /// Where the link at path points, as an absolute name without `.` or `..`;
    /// nothing when path is not a link.
    static std::optional<std::string> FollowLink(const std::string& path);

    /// The name with every link along it followed, as realpath would give it;
    /// the name itself (made absolute and lexical) where a link cannot be read.
    /// Two names of one device resolve to the same text.
    static std::string Resolved(std::string_view path);
};

} // namespace libport::serial
