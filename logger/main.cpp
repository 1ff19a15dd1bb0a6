// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/LogOptions.h"
#include "logger/Logger.h"
#include "port/BindError.h"
#include "port/Module1.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kExitBindFailure = 1;

/// Answers --help, --version and a misuse without the Port library.
/// Returns the exit status, or -1 for the logger to run.
int AnswerCommandLine(const logger::LogOptions& options)
{
    const std::string usage = logger::LogOptions::Usage();
    switch (options.request) {
    case logger::LogOptions::Request::ShowVersion:
        std::printf("plostera-log (PLOSTERA) %s\n", PLOSTERA_VERSION);
        return EXIT_SUCCESS;
    case logger::LogOptions::Request::ShowHelp:
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        return EXIT_SUCCESS;
    case logger::LogOptions::Request::Misuse:
        std::fprintf(stderr, "plostera-log: %s\n", options.problem.c_str());
        std::fwrite(usage.data(), 1, usage.size(), stderr);
        return logger::kExitMisuse;
    case logger::LogOptions::Request::Log:
        break;
    }
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    const logger::LogOptions options = logger::LogOptions::Read(argc, argv);
    if (const int status = AnswerCommandLine(options); status >= 0) {
        return status;
    }
    // The library is bound at its first call, the logger's first OPENCOM.
    port::Module1 library;
    try {
        logger::Logger log(library, options, stdout, stderr);
        return log.Run();
    } catch (const port::BindError& error) {
        std::fprintf(stderr, "plostera-log: %s\n", error.what());
        return kExitBindFailure;
    }
}
