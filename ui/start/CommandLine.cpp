// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/start/CommandLine.h"

#include <QtGlobal> // QT_TRANSLATE_NOOP only: nothing here needs Qt at run time

#include <algorithm>
#include <array>
#include <string_view>

namespace ui::start {
namespace {

// The options QApplication and its X11 platform read themselves, as their
// documentation lists them; Qt takes each with one dash or two.
// Whatever Qt does not take up is still refused once QApplication has read
// its own (see main).
constexpr std::array<std::string_view, 16> kQtOptionsWithValue{
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "style", "stylesheet",
    // X11 only
    "display", "geometry", "title", "icon", "name", "visual"};
constexpr std::array<std::string_view, 5> kQtFlags{"reverse", "widgetcount", "nograb", "dograb", "sync"};
// These are matched by prefix, so "-style=fusion" passes as one argument with no separate value.
constexpr std::array<std::string_view, 3> kQtOptionsWithJoinedValue{
    "style=", "stylesheet=", "qmljsdebugger="};

// An operand's OptionName is empty, and no listed name is empty, so operands never match here.
template <std::size_t N> bool IsOneOf(std::string_view name, const std::array<std::string_view, N>& names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// For example, "--stylesheet=a.qss" gives the name "stylesheet=a.qss", which starts with
// "stylesheet=" and passes.
bool HasJoinedValue(std::string_view name)
{
    return std::any_of(kQtOptionsWithJoinedValue.begin(), kQtOptionsWithJoinedValue.end(),
                       [name](std::string_view prefix) { return name.starts_with(prefix); });
}

/// The option's name without its one or two leading dashes; empty when the
/// argument is no option.
std::string_view OptionName(std::string_view argument)
{
    // An operand, or any argument without a leading dash, gives an empty name.
    if (!argument.starts_with('-')) {
        return {};
    }
    // "--platform" and "-platform" both give "platform". "---x" loses only two dashes and gives
    // "-x", which matches nothing.
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    return argument;
}

struct Reading {
    Request request = Request::RunMeter;
    std::optional<WrongArgument> wrong;
};

Reading Read(int argc, const char* const argv[])
{
    Reading reading;
    // Starts at 1 because argv[0] is the program's own name.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const std::string_view name = OptionName(argument);
        // Only the exact two-dash forms count. The first of --help and --version wins, so
        // "--version --help" gives ShowVersion.
        if (argument == "--help") {
            reading.request = reading.request == Request::RunMeter ? Request::ShowHelp : reading.request;
        } else if (argument == "--version") {
            reading.request = reading.request == Request::RunMeter ? Request::ShowVersion : reading.request;
        } else if (IsOneOf(name, kQtOptionsWithValue)) {
            // The next argument is skipped as this option's value, whatever it looks like. A
            // "-platform" given last is reported as MissingValue, naming "-platform" itself.
            if (++i == argc) {
                return {Request::Misuse, WrongArgument{WrongArgument::Fault::MissingValue, argument}};
            }
        } else if (!IsOneOf(name, kQtFlags) && !HasJoinedValue(name)) {
            // Reading stops at the first wrong argument and answers Misuse even after an earlier
            // --help, so "--help extra" is a misuse.
            return {Request::Misuse, LeftOverArgument(argument)};
        }
    }
    return reading;
}

} // namespace

Request ReadCommandLine(int argc, const char* const argv[])
{
    // Each call reads the whole command line again. The reading depends only on argv, so this call
    // and FindWrongArgument agree.
    return Read(argc, argv).request;
}

std::optional<WrongArgument> FindWrongArgument(int argc, const char* const argv[])
{
    return Read(argc, argv).wrong;
}

WrongArgument LeftOverArgument(std::string_view argument)
{
    // A lone "-" is one character long, so it counts as NotAnOption, not as an option.
    const bool option = argument.size() > 1 && argument.starts_with('-');
    return {option ? WrongArgument::Fault::UnknownOption : WrongArgument::Fault::NotAnOption, argument};
}

std::string_view QtOptionValue(int argc, const char* const argv[], std::string_view name)
{
    std::string_view value;
    // The bound `i + 1 < argc` means a name given last, with no value after it, is never read. For
    // "-display :1 -display :2" the loop reaches both, so ":2" is returned.
    for (int i = 1; i + 1 < argc; ++i) {
        if (OptionName(argv[i]) == name) {
            // Skips over the value, so a value that looks like the option's name is not matched as
            // a second option.
            value = argv[++i];
        }
    }
    return value;
}

const char* Usage()
{
    // QT_TRANSLATE_NOOP only marks the Czech text for extraction under this context. The caller
    // does the translating.
    return QT_TRANSLATE_NOOP("ui::start::CommandLine",
                             "Použití: plostera [--help | --version]\n"
                             "Měří kmitočet signálu na vstupu CTS sériového portu a ukazuje ho v okně;\n"
                             "plostera-demo dělá totéž na simulovaném signálu.\n"
                             "\n"
                             "  --help     vypíše tento text a skončí\n"
                             "  --version  vypíše verzi a skončí\n"
                             "\n"
                             "Přepínače Qt (-platform, -display, -style, ...) přijímá jako každý program\n"
                             "Qt. Viz plostera(1).\n");
}

const char* WrongArgumentText(WrongArgument::Fault fault)
{
    switch (fault) {
    case WrongArgument::Fault::UnknownOption:
        return QT_TRANSLATE_NOOP("ui::start::CommandLine", "plostera: neznámý přepínač „%1“");
    case WrongArgument::Fault::MissingValue:
        return QT_TRANSLATE_NOOP("ui::start::CommandLine", "plostera: přepínači „%1“ chybí hodnota");
    case WrongArgument::Fault::NotAnOption:
        // Breaks out to the shared return below, which also covers any value outside the enum.
        break;
    }
    return QT_TRANSLATE_NOOP("ui::start::CommandLine", "plostera: nečekaný argument „%1“");
}

const char* HelpHint()
{
    return QT_TRANSLATE_NOOP("ui::start::CommandLine", "Nápovědu vypíše „plostera --help“.");
}

} // namespace ui::start
