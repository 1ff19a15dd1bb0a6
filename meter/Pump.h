// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "binding/PortLibrary.h"

#include <concepts>

namespace meter {

/// What a gate runs between its samples and while it waits, so that the
/// program stays awake to its user and its signals during the gate's second:
/// pump() handles whatever is pending (window events, a signal that ends the
/// program) and returns at once. A plain function will do for a test.
template <class P>
concept Pump = std::invocable<P&>;

/// A pump that can also wait: pump.Wait(ms) handles what is pending, waiting
/// up to ms milliseconds for the first of it. A counting gate waits on it
/// instead of spinning; the window's EventPump and the logger's SignalPump
/// are such pumps.
template <class P>
concept WaitingPump = Pump<P> && requires(P& pump, binding::ElapsedMs ms)
{
    pump.Wait(ms);
};

} // namespace meter
