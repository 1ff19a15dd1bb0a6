// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/serial/PortMapTexts.h"

#include "language/UserLanguage.h"
#include "libport/serial/ReasonQuote.h"

#include <cerrno>
#include <cstring>

namespace libport::serial {
namespace {

std::string Mebibytes(std::size_t bytes)
{
    return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

std::string PortName(unsigned portNumber)
{
    return "COM" + std::to_string(portNumber);
}

} // namespace

// EACCES and EPERM share one text and EISDIR gets its own; any other error number falls through to
// the C library's strerror text, which is spliced unchanged into both the Czech and the English
// variant.
std::string PortMapTexts::CannotRead(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        // Each text here is handed to language::InUserLanguage as a pair, the Czech wording first
        // and the English second.
        return language::InUserLanguage("soubor nelze číst: přístup odepřen",
                                        "the file cannot be read: permission denied");
    case EISDIR:
        return language::InUserLanguage("to je složka, ne soubor", "this is a folder, not a file");
    default:
        return language::InUserLanguage(std::string("soubor nelze číst: ") + std::strerror(error),
                                        std::string("the file cannot be read: ") + std::strerror(error));
    }
}

// Integer mebibytes from Mebibytes: with PortMap::kMostFileBytes, 4 * 1024 * 1024, the limit reads
// "4 MiB"; any part of a mebibyte below a whole one is dropped by the division.
std::string PortMapTexts::FileTooLarge(std::size_t mostBytes)
{
    return language::InUserLanguage(
        "soubor je větší než " + Mebibytes(mostBytes) + ", to není mapování portů; dál se nečte",
        "the file is larger than " + Mebibytes(mostBytes) + ", not a port mapping; not read further");
}

std::string PortMapTexts::LineTooLong(std::size_t mostBytes)
{
    return language::InUserLanguage("řádek je delší než " + std::to_string(mostBytes) + " bajtů",
                                    "the line is longer than " + std::to_string(mostBytes) + " bytes");
}

std::string PortMapTexts::NoEquals()
{
    return language::InUserLanguage("chybí „=“, mapování má tvar „COM2 = /dev/…“",
                                    "no “=”; a mapping reads “COM2 = /dev/…”");
}

// The name goes through ReasonQuote::Of, so control characters become U+FFFD and a name over 160
// bytes is shortened in the middle with " … ".
std::string PortMapTexts::NotAPortName(std::string_view name)
{
    return language::InUserLanguage("„" + ReasonQuote::Of(name) + "“ není název portu (COM1, COM2, …)",
                                    "“" + ReasonQuote::Of(name) + "” is not a port name (COM1, COM2, …)");
}

std::string PortMapTexts::NoDevice()
{
    return language::InUserLanguage("za „=“ chybí zařízení", "no device after “=”");
}

// Through ReasonQuote::Of the NUL itself shows as U+FFFD (it is below 0x20), so the quoted name
// can be printed whole as a C string.
std::string PortMapTexts::DeviceHoldsNul(std::string_view device)
{
    return language::InUserLanguage("název zařízení „" + ReasonQuote::Of(device) + "“ obsahuje znak NUL",
                                    "the device name “" + ReasonQuote::Of(device) +
                                        "” holds a NUL character");
}

std::string PortMapTexts::DeviceNotFullPath(std::string_view device)
{
    return language::InUserLanguage(
        "zařízení „" + ReasonQuote::Of(device) + "“ musí být celá cesta, např. /dev/ttyUSB0",
        "the device “" + ReasonQuote::Of(device) + "” must be a full path, e.g. /dev/ttyUSB0");
}

std::string PortMapTexts::DevicePathTooLong(std::size_t mostBytes)
{
    return language::InUserLanguage("cesta k zařízení je delší než " + std::to_string(mostBytes) + " bajtů",
                                    "the device's path is longer than " + std::to_string(mostBytes) +
                                        " bytes");
}

std::string PortMapTexts::AlreadyMapped(unsigned portNumber, unsigned earlierLine)
{
    const std::string portName = PortName(portNumber);
    const std::string lineText = std::to_string(earlierLine);
    return language::InUserLanguage(portName + " už přiřazuje řádek " + lineText,
                                    "line " + lineText + " maps " + portName + " already");
}

// Begins with "; " because it is appended to another problem's text, for example
// NotAPortName("COM02") followed by "; the line seems to mean COM2".
std::string PortMapTexts::SeemsToMean(unsigned portNumber)
{
    const std::string port = PortName(portNumber);
    return language::InUserLanguage("; řádek zřejmě míní " + port, "; the line seems to mean " + port);
}

// Also begins with "; ", to be appended after the text saying what is wrong with the line.
std::string PortMapTexts::LineSkipped()
{
    return language::InUserLanguage("; řádek vynechán", "; line skipped");
}

// For 3 lines past those listed: "3 more lines cannot be used; not listed, skipped".
std::string PortMapTexts::MoreUnusableLines(std::size_t count)
{
    const std::string number = std::to_string(count);
    return language::InUserLanguage("dalších " + number +
                                        " řádků nelze použít; nevypisují se, byly vynechány",
                                    number + " more lines cannot be used; not listed, skipped");
}

std::string PortMapTexts::ProblemAt(const std::string& file, unsigned line, const std::string& what)
{
    if (line == 0) {
        return file + ": " + what;
    }
    return file + language::InUserLanguage(", řádek ", ", line ") + std::to_string(line) + ": " + what;
}

std::string PortMapTexts::MappedByVariable(const std::string& variable)
{
    return language::InUserLanguage("podle proměnné ", "mapped by the variable ") + variable;
}

std::string PortMapTexts::MappedByFile(const std::string& file, unsigned line)
{
    return language::InUserLanguage("podle " + file + ", řádek ", "mapped by " + file + ", line ") +
           std::to_string(line);
}

std::string PortMapTexts::Refusal(unsigned portNumber, const std::string& file, unsigned line,
                                  const std::string& fallback)
{
    const std::string port = PortName(portNumber);
    const std::string lineText = std::to_string(line);
    const std::string why =
        line == 0
            ? language::InUserLanguage(
                  "soubor " + file + " nelze celý přečíst, a může " + port + " přiřazovat jinému zařízení",
                  "the file " + file + " cannot be read whole, and it may map " + port + " to another device")
            : language::InUserLanguage(
                  "řádek " + lineText + " souboru " + file + ", který jej přiřazuje, nelze použít",
                  "line " + lineText + " of the file " + file + ", which maps it, cannot be used");
    // The refusal ends by naming both ways out: mend the file, or map the port through the
    // PORT_COMn variable, which is looked up ahead of the files.
    return language::InUserLanguage(
        port + " nelze otevřít: " + why + ". Výchozí zařízení " + fallback +
            " se místo něj nepoužije. Opravte soubor, nebo port přiřaďte proměnnou PORT_" + port + ".",
        port + " cannot be opened: " + why + ". The default device " + fallback +
            " is not used in its place. Mend the file, or map the port with the variable PORT_" + port + ".");
}

} // namespace libport::serial
