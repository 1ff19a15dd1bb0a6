// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/libport/LoadedPort.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace tests {

/// The simulated library loaded afresh for each test, with none of its
/// variables set by the shell the test runs in, and unloaded after it.
class FreshSimLibrary : public testing::Test {
protected:
    explicit FreshSimLibrary(std::string scratchPrefix) : scratchPrefix_(std::move(scratchPrefix)) {}

    void SetUp() override
    {
        for (const char* variable :
             {"PORT_SIM_HZ_COM1", "PORT_SIM_HZ_COM2", "PORT_SIM_DRIFT_COM1", "PORT_SIM_DRIFT_COM2",
              "PORT_SIM_BUSY", "PORT_SIM_TRACE", "PORT_SIM_REALTIME", "PORT_SIM_COUNT", "PORT_SIM_VIEW"}) {
            unsetenv(variable);
        }
    }
    void TearDown() override
    {
        port_.reset();
        EXPECT_FALSE(LoadedPort::isLoaded(PORT_SIM_LIBRARY));
    }
    LoadedPort& port()
    {
        if (!port_) {
            port_ = std::make_unique<LoadedPort>(PORT_SIM_LIBRARY);
        }
        return *port_;
    }
    /// A file of this test process's own below the test's scratch folder.
    std::string scratchPath(const char* name) const
    {
        return testing::TempDir() + scratchPrefix_ + std::to_string(getpid()) + "_" + name;
    }

    std::unique_ptr<LoadedPort> port_;

private:
    std::string scratchPrefix_;
};

} // namespace tests
