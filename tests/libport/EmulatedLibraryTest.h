// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/libport/LoadedPort.h"
#include "tests/support/EmulatedSerial.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace tests {

/// A test of the serial Port library on emulated devices: Emulate() builds
/// the testbed, maps COM1, COM2, ... onto its devices and loads the library
/// afresh over them. The library goes before the devices it has open.
class EmulatedLibraryTest : public testing::Test {
protected:
    void Emulate(std::vector<EmulatedSerial::Device> devices)
    {
        port_.reset();
        devices_.reset();
        devices_ = std::make_unique<EmulatedSerial>(std::move(devices));
        devices_->mapPorts();
        port_ = std::make_unique<LoadedPort>(PORT_SERIAL_LIBRARY);
    }
    void TearDown() override
    {
        port_.reset();
        devices_.reset();
    }

    std::unique_ptr<EmulatedSerial> devices_;
    std::unique_ptr<LoadedPort> port_;
};

} // namespace tests
