// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the OPENCOM text parser: no input may crash it, and
// whatever it accepts must be a valid setting that reads back the same.
#include "libport/common/PortConfig.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string format(const libport::common::PortConfig& config)
{
    const char parity = config.parity == libport::common::Parity::None   ? 'N'
                        : config.parity == libport::common::Parity::Even ? 'E'
                                                                         : 'O';
    return config.PortName() + "," + std::to_string(config.baud) + "," + parity + "," +
           std::to_string(config.dataBits) + "," + std::to_string(config.stopBits);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto config = libport::common::PortConfig::Parse(text);
    if (!config) {
        return 0;
    }
    bool valid = config->portNumber >= 1 &&
                 config->portNumber <= libport::common::PortConfig::kMaxPortNumber && config->dataBits >= 5 &&
                 config->dataBits <= 8 && (config->stopBits == 1 || config->stopBits == 2) &&
                 config->baud > 0;
    auto again = libport::common::PortConfig::Parse(format(*config));
    if (!valid || !again || !(*again == *config)) {
        std::abort();
    }
    return 0;
}
