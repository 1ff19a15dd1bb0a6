// SPDX-License-Identifier: GPL-3.0-or-later
#include "binding/BindError.h"
#include "binding/Module1.h"
#include "meter/OutsideText.h"
#include "process/SigpipePolicy.h"
#include "process/StandardDescriptors.h"
#include "ui/form/PelmoraForm.h"
#include "ui/start/CommandLine.h"
#include "ui/start/DisplayProbe.h"
#include "ui/start/ReleaseOnOutsideEnd.h"
#include "ui/start/Translation.h"
#include "ui/window/Pelmora.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

constexpr int kExitBindFailure = 1;
constexpr int kExitNoDisplay = 1;
constexpr int kExitWriteFailed = 1;

constexpr const char* kContext = "main";
const char* const kNoDisplayNamed =
    QT_TRANSLATE_NOOP("main", "plostera: žádný displej nenalezen (proměnná DISPLAY není nastavena)");
const char* const kNoDisplayAt = QT_TRANSLATE_NOOP("main", "plostera: žádný displej nenalezen na %1");
const char* const kOutputFailed = QT_TRANSLATE_NOOP("main", "plostera: standardní výstup: %1");
const char* const kBindFailure = QT_TRANSLATE_NOOP(
    "main", "Knihovnu Port %1 se nepodařilo načíst: %2\n\n"
            "Program ji hledá ve složkách proměnné LD_LIBRARY_PATH, pak ve své složce %3 a nakonec mezi "
            "knihovnami systému. Nainstalujte program znovu, nebo spusťte ukázku plostera-demo: ta najde "
            "simulovanou knihovnu v %4, protože tuto složku uvádí v LD_LIBRARY_PATH na prvním místě.");

/// The end button's way out: no window unload, no second release, no unloading
/// of the Port library, no destructors; also from inside a running gate.
[[noreturn]] void EndAtOnce()
{
    std::fflush(nullptr);
    std::_Exit(EXIT_SUCCESS);
}

/// Writes `text` to `stream` in UTF-8, ended by a newline.
void Print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.endsWith(u'\n') ? text.toUtf8() : (text + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

int ReportMisuse(const ui::start::WrongArgument& wrong, const ui::start::Translation& translation)
{
    const std::string shown = meter::OutsideText::Of(wrong.argument);
    const QString argument = QString::fromLocal8Bit(shown.data(), static_cast<qsizetype>(shown.size()));
    Print(stderr,
          translation.Text(ui::start::kTextContext, ui::start::WrongArgumentText(wrong.fault)).arg(argument));
    Print(stderr, translation.Text(ui::start::kTextContext, ui::start::HelpHint()));
    return ui::start::kExitMisuse;
}

/// An answer that did not reach standard output (a full disk, a closed
/// descriptor) is no answer: said on stderr, exit 1.
int AnswerWritten(const ui::start::Translation& translation)
{
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
        return EXIT_SUCCESS;
    }
    const int error = errno;
    Print(stderr,
          translation.Text(kContext, kOutputFailed).arg(QString::fromLocal8Bit(std::strerror(error))));
    return kExitWriteFailed;
}

/// Answers --help, --version and a misuse before anything else starts: no
/// display, no window, no Port library. Returns the exit status, or -1 for
/// the meter to run.
int AnswerCommandLine(int argc, const char* const argv[], const ui::start::Translation& translation)
{
    switch (ui::start::ReadCommandLine(argc, argv)) {
    case ui::start::Request::ShowVersion:
        std::printf("PLOSTERA %s\n", PLOSTERA_VERSION);
        return AnswerWritten(translation);
    case ui::start::Request::ShowHelp:
        Print(stdout, translation.Text(ui::start::kTextContext, ui::start::Usage()));
        return AnswerWritten(translation);
    case ui::start::Request::Misuse:
        return ReportMisuse(*ui::start::FindWrongArgument(argc, argv), translation);
    case ui::start::Request::RunMeter:
        break;
    }
    return -1;
}

/// One line instead of Qt's abort when its platform cannot start.
int ReportNoDisplay(const ui::start::DisplayProbe& display, const ui::start::Translation& translation)
{
    Print(stderr,
          display.Display().empty()
              ? translation.Text(kContext, kNoDisplayNamed)
              : translation.Text(kContext, kNoDisplayAt).arg(QString::fromStdString(display.Display())));
    return kExitNoDisplay;
}

/// Says where the library was looked for and how the demo finds the
/// simulated one, on stderr and in a box.
int ReportBindFailure(const binding::BindError& error, const ui::start::Translation& translation)
{
    const QString folder =
        QDir::cleanPath(QApplication::applicationDirPath() + QStringLiteral("/../" PLOSTERA_LIBDIR));
    const QString text =
        translation.Text(kContext, kBindFailure)
            .arg(QString::fromUtf8(binding::kLibraryFile), QString::fromLocal8Bit(error.Reason()), folder,
                 folder + QStringLiteral("/sim"));
    Print(stderr, QStringLiteral("plostera: ") + text);
    QMessageBox::critical(nullptr, QString::fromUtf8(ui::form::kTitle), text);
    return kExitBindFailure;
}

} // namespace

int main(int argc, char* argv[])
{
    // Before anything opens a file, so that none takes the place of a
    // closed standard descriptor and gets the program's output. An answer
    // (--help, --version) to a closed standard output is no answer: every
    // write there fails, and the program says so (reading argv opens nothing).
    const ui::start::Request request = ui::start::ReadCommandLine(argc, argv);
    const bool answers =
        request == ui::start::Request::ShowHelp || request == ui::start::Request::ShowVersion;
    if (!process::StandardDescriptors::EnsureOpen(
            answers ? process::StandardDescriptors::ClosedOutput::Refuse
                    : process::StandardDescriptors::ClosedOutput::Discard)) {
        return kExitWriteFailed;
    }
    // A reader of its output that goes away fails the write (EPIPE) instead
    // of ending the window without the release.
    process::SigpipePolicy::IgnoreInThisProgramOnly();
    ui::start::Translation translation(ui::start::Translation::Folder());
    if (const int status = AnswerCommandLine(argc, argv, translation); status >= 0) {
        return status;
    }
    auto display = std::make_optional<ui::start::DisplayProbe>(argc, argv);
    if (display->Missing()) {
        return ReportNoDisplay(*display, translation);
    }
    // Qt takes its own platform options from the command line; the meter
    // itself reads no arguments, settings or files. QApplication removes what
    // it took from argv; anything it left over it did not know either.
    QApplication application(argc, argv);
    display.reset(); // Qt holds its own connection now
    translation.Install();
    if (argc > 1) {
        return ReportMisuse(ui::start::LeftOverArgument(argv[1]), translation);
    }
    QApplication::setApplicationName(QString::fromUtf8(ui::form::kTitle));
    QApplication::setApplicationVersion(QStringLiteral(PLOSTERA_VERSION));
    QApplication::setQuitOnLastWindowClosed(true);

    binding::Module1 library;
    std::unique_ptr<ui::window::Pelmora> window;
    std::unique_ptr<ui::start::ReleaseOnOutsideEnd> releaseOnOutsideEnd;
    try {
        window = std::make_unique<ui::window::Pelmora>(library, EndAtOnce);
        window->WatchGateClock();
        QApplication::setWindowIcon(window->windowIcon());
        releaseOnOutsideEnd = std::make_unique<ui::start::ReleaseOnOutsideEnd>(*window);
        // The library is bound at its first call, the first OPENCOM of Load.
        window->Load();
    } catch (const binding::BindError& error) {
        releaseOnOutsideEnd.reset();
        window.reset();
        return ReportBindFailure(error, translation);
    }
    releaseOnOutsideEnd->CatchExit();
    window->show();
    return QApplication::exec();
}
