// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/ResidentMemory.h"

#include <fstream>
#include <string>

namespace bench {

// Scans whitespace-separated tokens for "VmRSS:" and reads the number after it; an unopened file
// or missing key gives -1.
long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    }
    return -1;
}

} // namespace bench
