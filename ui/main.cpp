// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/StandardDescriptors.h"
#include "port/BindError.h"
#include "port/Module1.h"
#include "ui/CommandLine.h"
#include "ui/DisplayProbe.h"
#include "ui/OutsideEnd.h"
#include "ui/Pelmora.h"
#include "ui/Translation.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QString>

#include <cerrno>
#include <csignal>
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

/// Does nothing: a write to a pipe or socket whose reader has gone then fails
/// with EPIPE instead of ending the window without the release. A handler,
/// not SIG_IGN, so that a program started from here gets SIGPIPE's default
/// back at its exec.
void OnSigpipe(int /*signal*/) {}

void HoldBackSigpipe()
{
    struct sigaction present {};
    if (sigaction(SIGPIPE, nullptr, &present) == 0 && present.sa_handler == SIG_IGN) {
        return; // ignored by whoever started the program: that does as well
    }
    struct sigaction nothing {};
    nothing.sa_handler = &OnSigpipe;
    nothing.sa_flags = SA_RESTART;
    sigemptyset(&nothing.sa_mask);
    sigaction(SIGPIPE, &nothing, nullptr);
}

/// Writes `text` to `stream` in UTF-8, ended by a newline.
void Print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.endsWith(u'\n') ? text.toUtf8() : (text + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

int ReportMisuse(const ui::WrongArgument& wrong, const ui::Translation& translation)
{
    const QString argument =
        QString::fromLocal8Bit(wrong.argument.data(), static_cast<qsizetype>(wrong.argument.size()));
    Print(stderr, translation.Text(ui::kTextContext, ui::WrongArgumentText(wrong.fault)).arg(argument));
    Print(stderr, translation.Text(ui::kTextContext, ui::HelpHint()));
    return ui::kExitMisuse;
}

/// An answer that did not reach standard output (a full disk, a closed
/// descriptor) is no answer: said on stderr, exit 1.
int AnswerWritten(const ui::Translation& translation)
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
int AnswerCommandLine(int argc, const char* const argv[], const ui::Translation& translation)
{
    switch (ui::ReadCommandLine(argc, argv)) {
    case ui::Request::ShowVersion:
        std::printf("PLOSTERA %s\n", PLOSTERA_VERSION);
        return AnswerWritten(translation);
    case ui::Request::ShowHelp:
        Print(stdout, translation.Text(ui::kTextContext, ui::Usage()));
        return AnswerWritten(translation);
    case ui::Request::Misuse:
        return ReportMisuse(*ui::FindWrongArgument(argc, argv), translation);
    case ui::Request::RunMeter:
        break;
    }
    return -1;
}

/// One line instead of Qt's abort when its platform cannot start.
int ReportNoDisplay(const ui::DisplayProbe& display, const ui::Translation& translation)
{
    Print(stderr,
          display.Display().empty()
              ? translation.Text(kContext, kNoDisplayNamed)
              : translation.Text(kContext, kNoDisplayAt).arg(QString::fromStdString(display.Display())));
    return kExitNoDisplay;
}

/// Says where the library was looked for and how the demo finds the
/// simulated one, on stderr and in a box.
int ReportBindFailure(const port::BindError& error, const ui::Translation& translation)
{
    const QString folder =
        QDir::cleanPath(QApplication::applicationDirPath() + QStringLiteral("/../" PLOSTERA_LIBDIR));
    const QString text =
        translation.Text(kContext, kBindFailure)
            .arg(QString::fromUtf8(port::kLibraryFile), QString::fromLocal8Bit(error.Reason()), folder,
                 folder + QStringLiteral("/sim"));
    Print(stderr, QStringLiteral("plostera: ") + text);
    QMessageBox::critical(nullptr, QString::fromUtf8(ui::Pelmora::kTitle), text);
    return kExitBindFailure;
}

} // namespace

int main(int argc, char* argv[])
{
    // Before anything opens a file, so that none takes the place of a
    // closed standard descriptor and gets the program's output.
    if (!libport::StandardDescriptors::EnsureOpen(libport::StandardDescriptors::ClosedOutput::Discard)) {
        return kExitWriteFailed;
    }
    HoldBackSigpipe();
    ui::Translation translation(ui::Translation::Folder());
    if (const int status = AnswerCommandLine(argc, argv, translation); status >= 0) {
        return status;
    }
    auto display = std::make_optional<ui::DisplayProbe>(argc, argv);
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
        return ReportMisuse(ui::LeftOverArgument(argv[1]), translation);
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
        return ReportBindFailure(error, translation);
    }
    outsideEnd->CatchExit();
    window->show();
    return QApplication::exec();
}
