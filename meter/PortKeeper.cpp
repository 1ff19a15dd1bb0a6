// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/PortKeeper.h"

#include <utility>

namespace meter {
namespace {

// OPENCOM takes C text; the configuration constants are views of literals,
// so they end in a NUL that the call can rely on.
static_assert(PortKeeper::kCom1Config.data()[PortKeeper::kCom1Config.size()] == '\0');
static_assert(PortKeeper::kCom2Config.data()[PortKeeper::kCom2Config.size()] == '\0');

constexpr port::PortOpenResult kNotOpened = 0;

const char* ConfigOf(ComPort which)
{
    return which == ComPort::COM1 ? PortKeeper::kCom1Config.data() : PortKeeper::kCom2Config.data();
}

std::string_view BusyMessageOf(ComPort which)
{
    return which == ComPort::COM1 ? PortKeeper::kCom1Busy : PortKeeper::kCom2Busy;
}

} // namespace

PortKeeper::PortKeeper(port::PortLibrary& port, ShowMessage showMessage, MarkCom1Chosen markCom1Chosen)
    : port_(port), showMessage_(std::move(showMessage)), markCom1Chosen_(std::move(markCom1Chosen))
{
}

void PortKeeper::OpenAtStartup()
{
    port::PortOpenResult opened = port_.OPENCOM(kCom2Config.data());
    if (opened == kNotOpened) {
        opened = port_.OPENCOM(kCom1Config.data());
        // The window's choice of COM1 opens COM1 once more through SelectPort,
        // which reports a busy COM1 itself; that second result is not ours to judge.
        markCom1Chosen_();
    }
    if (opened == kNotOpened) {
        showMessage_(kNoPort);
    }
    SetWorkingLevels();
}

void PortKeeper::SelectPort(ComPort which)
{
    // No CLOSECOM first: the library takes a new OPENCOM over whatever is open.
    if (port_.OPENCOM(ConfigOf(which)) == kNotOpened) {
        showMessage_(BusyMessageOf(which));
    }
    SetWorkingLevels();
}

void PortKeeper::SetWorkingLevels()
{
    port_.TXD(0);
    port_.RTS(0);
    port_.DTR(1);
}

void PortKeeper::Release()
{
    port_.DTR(0);
    port_.RTS(0);
    port_.TXD(0);
    port_.CLOSECOM();
}

} // namespace meter
