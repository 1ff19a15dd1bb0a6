// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/BindError.h"
#include "port/Module1.h"
#include "ui/CommandLine.h"
#include "ui/OutsideEnd.h"
#include "ui/Pelmora.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kExitBindFailure = 1;

/// The end button's way out: no window unload, no second release, no unloading
/// of the Port library, no destructors; also from inside a running gate.
[[noreturn]] void EndAtOnce()
{
    std::fflush(nullptr);
    std::_Exit(EXIT_SUCCESS);
}

int ReportBindFailure(const port::BindError& error)
{
    std::fprintf(stderr, "plostera: %s\n", error.what());
    QMessageBox::critical(nullptr, QString::fromUtf8(ui::Pelmora::kTitle),
                          QString::fromLocal8Bit(error.what()));
    return kExitBindFailure;
}

/// Answers --help, --version and a misuse before anything else starts: no
/// display, no window, no Port library. Returns the exit status, or -1 for
/// the meter to run.
int AnswerCommandLine(ui::Request request)
{
    switch (request) {
    case ui::Request::ShowVersion:
        std::printf("PLOSTERA %s\n", PLOSTERA_VERSION);
        return EXIT_SUCCESS;
    case ui::Request::ShowHelp:
        std::fwrite(ui::Usage().data(), 1, ui::Usage().size(), stdout);
        return EXIT_SUCCESS;
    case ui::Request::Misuse:
        std::fwrite(ui::Usage().data(), 1, ui::Usage().size(), stderr);
        return ui::kExitMisuse;
    case ui::Request::RunMeter:
        break;
    }
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (const int status = AnswerCommandLine(ui::ReadCommandLine(argc, argv)); status >= 0) {
        return status;
    }
    // Qt takes its own platform options from the command line; the meter
    // itself reads no arguments, settings or files. QApplication removes what
    // it took from argv; anything it left over it did not know either.
    QApplication application(argc, argv);
    if (argc > 1) {
        return AnswerCommandLine(ui::Request::Misuse);
    }
    QApplication::setApplicationName(QString::fromUtf8(ui::Pelmora::kTitle));
    QApplication::setApplicationVersion(QStringLiteral(PLOSTERA_VERSION));
    QApplication::setQuitOnLastWindowClosed(true);

    port::Module1 library;
    std::unique_ptr<ui::Pelmora> window;
    std::unique_ptr<ui::OutsideEnd> outsideEnd;
    try {
        window = std::make_unique<ui::Pelmora>(library, EndAtOnce);
        QApplication::setWindowIcon(window->windowIcon());
        outsideEnd = std::make_unique<ui::OutsideEnd>(*window);
        // The library is bound at its first call, the first OPENCOM of Load.
        window->Load();
    } catch (const port::BindError& error) {
        outsideEnd.reset();
        window.reset();
        return ReportBindFailure(error);
    }
    outsideEnd->CatchExit();
    window->show();
    return QApplication::exec();
}
