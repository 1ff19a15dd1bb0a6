// SPDX-License-Identifier: GPL-3.0-or-later
#include "binding/BindError.h"
#include "binding/Module1.h"
#include "language/UserLanguage.h"
#include "logger/LogOptions.h"
#include "logger/Logger.h"
#include "logger/PortCheck.h"
#include "process/StandardDescriptors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kExitBindFailure = 1;
constexpr int kExitWriteFailed = 1;

/// An answer that did not reach standard output (a full disk, a closed
/// descriptor) is no answer: said on stderr, exit 1.
int AnswerWritten()
{
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
        return EXIT_SUCCESS;
    }
    const int error = errno;
    std::fprintf(stderr, "plostera-log: %s%s\n",
                 language::InUserLanguage("standardní výstup: ", "standard output: ").c_str(),
                 std::strerror(error));
    return kExitWriteFailed;
}

/// Answers --help, --version and a misuse without the Port library.
/// Returns the exit status, or -1 for the logger to run.
int AnswerCommandLine(const logger::LogOptions& options)
{
    const std::string usage = logger::LogOptions::Usage();
    switch (options.request) {
    case logger::LogOptions::Request::ShowVersion:
        std::printf("plostera-log (PLOSTERA) %s\n", PLOSTERA_VERSION);
        return AnswerWritten();
    case logger::LogOptions::Request::ShowHelp:
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        return AnswerWritten();
    case logger::LogOptions::Request::Misuse:
        std::fprintf(stderr, "plostera-log: %s\n", options.problem.c_str());
        std::fwrite(usage.data(), 1, usage.size(), stderr);
        return logger::kExitMisuse;
    case logger::LogOptions::Request::Log:
    case logger::LogOptions::Request::CheckPort:
        break;
    }
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    // Before anything opens a file, so that neither the port nor a trace
    // takes the place of a closed standard descriptor. A closed standard
    // output is no place for the readings: every write there fails, and the
    // logger ends with its reason.
    if (!process::StandardDescriptors::EnsureOpen(process::StandardDescriptors::ClosedOutput::Refuse)) {
        return kExitWriteFailed;
    }
    const logger::LogOptions options = logger::LogOptions::Read(argc, argv);
    if (const int status = AnswerCommandLine(options); status >= 0) {
        return status;
    }
    // The library is bound at its first call, the logger's first OPENCOM.
    binding::Module1 library;
    try {
        if (options.request == logger::LogOptions::Request::CheckPort) {
            logger::PortCheck check(library, *options.checkPort, options.quiet, stdout, stderr);
            return check.Run();
        }
        logger::Logger log(library, options, stdout, stderr);
        return log.Run();
    } catch (const binding::BindError& error) {
        std::fprintf(stderr, "plostera-log: %s\n", error.what());
        return kExitBindFailure;
    }
}
