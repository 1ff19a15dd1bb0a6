#include "port/BindError.h"
#include "port/Module1.h"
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

} // namespace

int main(int argc, char* argv[])
{
    // Qt takes its own platform options from the command line; the meter
    // itself reads no arguments, settings or files.
    QApplication application(argc, argv);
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
