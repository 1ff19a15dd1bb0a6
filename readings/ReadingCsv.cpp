// SPDX-License-Identifier: GPL-3.0-or-later
#include "readings/ReadingCsv.h"

#include <array>
#include <charconv>
#include <cstdint>

namespace readings {
namespace {

using namespace std::chrono;

/// Appends `value` in decimal, zero-padded to at least `width` digits.
void AppendNumber(std::string& out, std::int64_t value, std::size_t width = 1)
{
    std::array<char, 24> digits{};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    static_cast<void>(error); // 24 characters hold any 64-bit value
    const auto length = static_cast<std::size_t>(end - digits.data());
    if (length < width) {
        out.append(width - length, '0');
    }
    out.append(digits.data(), length);
}

} // namespace

std::string ReadingCsv::Header() const
{
    return std::string(kHeader) + std::string(lineEnd_);
}

std::string ReadingCsv::Line(const RecordedReading& entry) const
{
    // Only a good reading writes 0 in the marked column; a marked one and a gate that measured
    // nothing (no port, blind) both write 1.
    const bool good = entry.reading.Kind() == ReadingKind::Good;
    std::string line = Time(entry.time);
    line += ',';
    line += NameOf(entry.port);
    line += ',';
    AppendNumber(line, entry.reading.hz);
    line += ',';
    line += NameOf(entry.reading.method);
    line += good ? ",0," : ",1,";
    // The note is in the user's language and may hold a comma or a quote, so it goes through
    // Field; an empty note leaves an empty field.
    line += Field(entry.reading.Note());
    line += ',';
    // Without a precise frequency the comma here and the one after the note give two empty fields,
    // so every line keeps eight columns.
    if (entry.reading.precise) {
        line += entry.reading.precise->ValueText();
        line += ',';
        line += entry.reading.precise->UncertaintyText();
    } else {
        line += ',';
    }
    line += lineEnd_;
    return line;
}

std::string ReadingCsv::Document(const ReadingRecord& record) const
{
    std::string document = Header();
    for (const RecordedReading& entry : record.Entries()) {
        document += Line(entry);
    }
    return document;
}

std::string ReadingCsv::Document(const ReadingRecord& record, system_clock::time_point from,
                                 system_clock::time_point to) const
{
    std::string document = Header();
    for (const RecordedReading& entry : record.Entries()) {
        // Both ends are included; a `from` later than `to` leaves the header alone.
        if (entry.time >= from && entry.time <= to) {
            document += Line(entry);
        }
    }
    return document;
}

std::string ReadingCsv::Time(system_clock::time_point time)
{
    // Both roundings are floors, so `ms - day` lies within one day and the subseconds stay in 0 to
    // 999, even for a time before the epoch.
    const auto ms = floor<milliseconds>(time);
    const auto day = floor<days>(ms);
    const year_month_day date{day};
    const hh_mm_ss clock{ms - day};
    std::string text;
    // AppendNumber pads but never cuts: 7 with width 3 gives "007", while 2026 with width 2 stays
    // "2026".
    AppendNumber(text, static_cast<int>(date.year()), 4);
    text += '-';
    AppendNumber(text, static_cast<unsigned>(date.month()), 2);
    text += '-';
    AppendNumber(text, static_cast<unsigned>(date.day()), 2);
    text += 'T';
    AppendNumber(text, clock.hours().count(), 2);
    text += ':';
    AppendNumber(text, clock.minutes().count(), 2);
    text += ':';
    AppendNumber(text, clock.seconds().count(), 2);
    text += '.';
    // Milliseconds padded to three places: 5 ms gives ".005", not ".5".
    AppendNumber(text, clock.subseconds().count(), 3);
    text += 'Z';
    return text;
}

std::string ReadingCsv::Field(std::string_view text)
{
    // Only a comma, a quote, CR or LF forces quotes; any other text is copied unchanged.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string field = "\"";
    for (const char c : text) {
        field += c;
        // Each quote is doubled inside the quoted field: a"b becomes "a""b".
        if (c == '"') {
            field += '"';
        }
    }
    field += '"';
    return field;
}

} // namespace readings
