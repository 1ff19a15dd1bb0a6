// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace libport::common {

/// Runs a routine's body at the C boundary: no exception may reach a C
/// caller, so anything thrown becomes the routine's neutral result.
template <typename Result, typename Body> Result NoThrowAcrossC(Result fallback, Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

template <typename Body> void NoThrowAcrossC(Body&& body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

} // namespace libport::common
