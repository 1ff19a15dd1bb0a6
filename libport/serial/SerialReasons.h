// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "libport/common/PortConfig.h"
#include "libport/serial/PortInventory.h"
#include "libport/serial/PortMap.h"
#include "libport/serial/SerialPort.h"

#include <functional>
#include <string>
#include <vector>

namespace libport::serial {

/// The reasons the serial library gives through OPENERROR, in the user's
/// language: why a port did not open, was refused or went away. Each names
/// the device as DeviceOfPort shows it ("where").
class SerialReasons {
public:
    /// Gives the ports a missing device's reason offers instead; asked only then.
    using PortLister = std::function<std::vector<PortInventory::Port>()>;

    /// "/dev/ttyUSB0 (COM2 podle proměnné PORT_COM2)", or "/dev/ttyS1 (COM2)".
    static std::string DeviceOfPort(const std::string& device, const std::string& portName,
                                    const std::string& source);

    /// The open port's device stopped answering.
    static std::string WentAway(const std::string& where);

    /// The mapping files' problems, at most a few of them, each on a line of
    /// its own after a heading; empty when there are none.
    static std::string MappingProblems(const std::vector<PortMap::Problem>& problems);

    /// The device refused the configuration's settings.
    static std::string SettingsRefused(const std::string& where, const common::PortConfig& config);

    /// Why the device that mapping names did not open as the configuration's port.
    static std::string CannotOpen(const OpenFailure& failure, const PortMap::Mapping& mapping,
                                  const common::PortConfig& config, const PortLister& offeredPorts);

    /// Why a console that only the default mapping names is refused.
    static std::string Console(const PortMap::Mapping& mapping, const common::PortConfig& config);
};

} // namespace libport::serial
