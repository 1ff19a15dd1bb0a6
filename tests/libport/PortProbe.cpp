// SPDX-License-Identifier: GPL-3.0-or-later
// Drives a Port library from a child process, one command per line on stdin,
// one answer per line on stdout: "OPENCOM <text>", "DTR n", "RTS n",
// "TXD n", "CTS", "CTSWAIT n" (reads CTS until it is n), "CLOSECOM",
// "OPENERROR" (its text on one line, each line break as " | "), "CTSCOUNT"
// (its answer, and when it is 1 the opening, changes, level and at_ns).
#include "tests/libport/LoadedPort.h"
#include "tests/libport/OpenError.h"

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: libport_probe <libport.so.1>\n";
        return 2;
    }
    tests::LoadedPort port(argv[1]);
    std::string command;
    while (std::cin >> command) {
        if (command == "OPENCOM") {
            std::string text;
            std::cin >> text;
            std::cout << port.OPENCOM(text.c_str()) << std::endl;
        } else if (command == "CTS") {
            std::cout << port.CTS() << std::endl;
        } else if (command == "CTSWAIT") {
            int wanted = 0;
            std::cin >> wanted;
            long reads = 1;
            while (port.CTS() != wanted) {
                ++reads;
            }
            std::cout << reads << std::endl;
        } else if (command == "OPENERROR") {
            std::string text = tests::OpenErrorOf(argv[1]);
            for (auto at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) {
                text.replace(at, 1, " | ");
            }
            std::cout << text << std::endl;
        } else if (command == "CTSCOUNT") {
            port_cts_count count{};
            std::int16_t answer = port.CTSCOUNT != nullptr ? port.CTSCOUNT(&count) : 0;
            std::cout << answer;
            if (answer == 1) {
                std::cout << ' ' << count.opening << ' ' << count.changes << ' ' << count.level << ' '
                          << count.at_ns;
            }
            std::cout << std::endl;
        } else if (command == "CLOSECOM") {
            port.CLOSECOM();
            std::cout << "ok" << std::endl;
        } else {
            int level = 0;
            std::cin >> level;
            auto value = static_cast<std::int16_t>(level);
            if (command == "DTR") {
                port.DTR(value);
            } else if (command == "RTS") {
                port.RTS(value);
            } else if (command == "TXD") {
                port.TXD(value);
            } else {
                return 2;
            }
            std::cout << "ok" << std::endl;
        }
    }
    return 0;
}
