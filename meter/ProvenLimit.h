// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "binding/PortLibrary.h"
#include "readings/ReadingMark.h"

#include <cstdint>
#include <optional>
#include <string>

namespace meter {

/// What the user's loopback check (plostera-log --check-port) proved of this
/// very adapter, where the port's view carries it: the highest rate of a
/// square wave it gave exactly and the narrowest pulse. It stands in place
/// of what the driver is known to do, counted or sampled: a reading within
/// the proven rate is shown as measured, one above it is marked.
class ProvenLimit {
public:
    /// The proof the view carries, if any.
    static std::optional<ProvenLimit> Of(const std::optional<binding::CtsView>& view) noexcept;

    std::int32_t Hz() const noexcept { return hz_; }
    /// The narrowest pulse proven, in ns; 0 where the check gave none.
    std::int64_t NarrowestNs() const noexcept { return narrowestNs_; }

    /// The text every reading of the port carries.
    std::string Caveat() const;
    /// `mark` with the reading `hz` marked where it is above the proven rate.
    readings::ReadingMark Applied(std::int32_t hz, readings::ReadingMark mark) const;

private:
    ProvenLimit(std::int32_t hz, std::int64_t narrowestNs) noexcept : hz_(hz), narrowestNs_(narrowestNs) {}

    std::int32_t hz_;
    std::int64_t narrowestNs_;
};

} // namespace meter
