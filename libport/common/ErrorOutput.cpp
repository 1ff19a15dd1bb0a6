// SPDX-License-Identifier: GPL-3.0-or-later
#include "libport/common/ErrorOutput.h"

#include "libport/common/SigpipeHeldBack.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace libport::common {

namespace {

/// A report as it may reach a terminal: at most kMostBytes of it (its start
/// and its line's end), and no control character but the line breaks, so
/// that a variable's value can neither fill a pipe nobody reads nor move or
/// retitle the user's terminal.
std::string Bounded(std::string_view text)
{
    constexpr std::size_t kMostBytes = 2048;
    constexpr char kHex[] = "0123456789abcdef";
    const bool cut = text.size() > kMostBytes;
    const std::string_view kept = cut ? text.substr(0, kMostBytes) : text;
    std::string shown;
    shown.reserve(kept.size() + 8);
    for (const char c : kept) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n') || byte == 0x7f) {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 15];
        } else {
            shown += c;
        }
    }
    if (cut) {
        // Not within a character: back to the start of the last one.
        while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) {
            shown.pop_back();
        }
        if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xC0) {
            shown.pop_back();
        }
        shown += " …\n";
    }
    return shown;
}

} // namespace

void ErrorOutput::Write(std::string_view text) noexcept
{
    const int savedErrno = errno;
    SigpipeHeldBack held;
    std::string shown;
    try {
        shown = Bounded(text);
    } catch (...) {
        return; // no memory for the report: it is lost, the program goes on
    }
    if (::write(STDERR_FILENO, shown.data(), shown.size()) < 0 && errno == EPIPE) {
        held.DiscardRaised();
    }
    errno = savedErrno;
}

} // namespace libport::common
