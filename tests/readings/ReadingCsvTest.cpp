// SPDX-License-Identifier: GPL-3.0-or-later
// The saved readings read back through a strict RFC 4180 parser, field for
// field, whatever the notes hold and whatever the locale.
#include "readings/ReadingCsv.h"
#include "readings/ReadingRecord.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <locale>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tests {
namespace {

using namespace std::chrono;
using readings::ComPort;
using readings::PreciseFrequency;
using readings::ReadingCsv;
using readings::ReadingMethod;
using readings::ReadingRecord;
using readings::RecordedReading;
using Row = std::vector<std::string>;

/// RFC 4180, strictly: records end in CR LF, a field is either plain (no
/// comma, quote, CR or LF) or quoted with inner quotes doubled. Anything else
/// throws, so that a writer's slip cannot be read past.
std::vector<Row> ParseCsv(std::string_view text)
{
    std::vector<Row> rows;
    Row row;
    std::string field;
    std::size_t i = 0;
    const auto fail = [&i](const char* what) {
        throw std::runtime_error(std::string(what) + " at " + std::to_string(i));
    };
    while (i < text.size()) {
        field.clear();
        if (text[i] == '"') {
            for (++i;; ++i) {
                if (i == text.size()) {
                    fail("unterminated quoted field");
                }
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i];
            }
        } else {
            while (i < text.size() && text[i] != ',' && text[i] != '\r') {
                if (text[i] == '"' || text[i] == '\n') {
                    fail("quote or bare LF in a plain field");
                }
                field += text[i++];
            }
        }
        row.push_back(field);
        if (i < text.size() && text[i] == ',') {
            ++i;
            continue;
        }
        if (text.substr(i, 2) != "\r\n") {
            fail("a record must end in CR LF");
        }
        i += 2;
        rows.push_back(std::move(row));
        row.clear();
    }
    return rows;
}

system_clock::time_point Utc(sys_days day, milliseconds since = {})
{
    return system_clock::time_point{day} + since;
}

struct TimeRow {
    system_clock::time_point time;
    const char* text;
};

TEST(ReadingCsv, TimesAreIso8601UtcToTheMillisecond)
{
    const std::vector<TimeRow> rows = {
        {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
        {Utc(2026y / 12 / 13, 9h + 41min + 7s + 512ms), "2026-12-13T09:41:07.512Z"},
        {Utc(2024y / 2 / 29, 23h + 59min + 59s + 999ms), "2024-02-29T23:59:59.999Z"},
        // Below the millisecond is cut off, never rounded up into the next one.
        {Utc(2000y / 3 / 1) + microseconds{999}, "2000-03-01T00:00:00.000Z"},
        // Before 1970 the millisecond is floored, not cut towards zero.
        {system_clock::time_point{} - microseconds{1}, "1969-12-31T23:59:59.999Z"},
    };
    for (const TimeRow& row : rows) {
        EXPECT_EQ(ReadingCsv::Time(row.time), row.text);
    }
}

const std::string kCzechNote = "Měření bylo přerušeno celkem nejméně na 49 ms (nejdelší přerušení 49 ms), "
                               "údaj \"může být nižší\".\nDruhý řádek; třetí:\r\n\"konec\"";

const std::string kLimit = "Port ukazuje vstup CTS nanejvýš jednou za 1,0 ms, a tak spolehlivě změří jen "
                           "kmitočty pod 250 Hz.";

struct Entry {
    RecordedReading recorded;
    Row fields; ///< as the parser must give them back
};

RecordedReading Precise(RecordedReading entry, PreciseFrequency precise)
{
    entry.reading.precise = precise;
    return entry;
}

std::vector<Entry> Entries()
{
    const auto at = Utc(2026y / 12 / 13, 9h + 41min + 7s + 512ms);
    return {
        {{at, ComPort::COM2, {440, ReadingMethod::Sampled, {}}},
         {"2026-12-13T09:41:07.512Z", "COM2", "440", "sampled", "0", "", "", ""}},
        {{at + 1500ms, ComPort::COM1, {1'000'000, ReadingMethod::Counted, {true, kCzechNote}}},
         {"2026-12-13T09:41:09.012Z", "COM1", "1000000", "counted", "1", kCzechNote, "", ""}},
        // Without a port the reading is never a good one, marked or not.
        {{at + 3000ms, ComPort::COM1, {0, ReadingMethod::NoPort, {}}},
         {"2026-12-13T09:41:10.512Z", "COM1", "0", "none", "1", "", "", ""}},
        {{at + 3750ms, ComPort::COM2, {0, ReadingMethod::Blind, {true, "slepý"}}},
         {"2026-12-13T09:41:11.262Z", "COM2", "0", "blind", "1", "slepý", "", ""}},
        {{at + 4500ms, ComPort::COM2, {12, ReadingMethod::Sampled, {true, " kolem, mezer "}}},
         {"2026-12-13T09:41:12.012Z", "COM2", "12", "sampled", "1", " kolem, mezer ", "", ""}},
        {{at + 6000ms, ComPort::COM2, {2'147'483'647, ReadingMethod::Sampled, {true, "\""}}},
         {"2026-12-13T09:41:13.512Z", "COM2", "2147483647", "sampled", "1", "\"", "", ""}},
        // The port's limit goes with every reading of it, marked or not,
        // ahead of the mark's note.
        {{at + 7500ms, ComPort::COM2, {10, ReadingMethod::Sampled, {}, kLimit, 250}},
         {"2026-12-13T09:41:15.012Z", "COM2", "10", "sampled", "0", kLimit, "", ""}},
        {{at + 9000ms, ComPort::COM2, {300, ReadingMethod::Sampled, {true, "meze"}, kLimit, 250}},
         {"2026-12-13T09:41:16.512Z", "COM2", "300", "sampled", "1", kLimit + " meze", "", ""}},
        // The precise value beside the count, with the digits its
        // uncertainty warrants, the uncertainty rounded up to them.
        {Precise({at + 10'500ms, ComPort::COM1, {50, ReadingMethod::Counted, {}}}, {50.00314, 0.0017}),
         {"2026-12-13T09:41:18.012Z", "COM1", "50", "counted", "0", "", "50.003", "0.002"}},
        {Precise({at + 12'000ms, ComPort::COM2, {1'000'001, ReadingMethod::Counted, {}}},
                 {1'000'000.5, 0.0004}),
         {"2026-12-13T09:41:19.512Z", "COM2", "1000001", "counted", "0", "", "1000000.5000", "0.0004"}},
        // Slower than a rise a gate: the count reads 0 or 1, the precise
        // value the half hertz.
        {Precise({at + 13'500ms, ComPort::COM2, {0, ReadingMethod::Counted, {}}}, {0.5, 0.001}),
         {"2026-12-13T09:41:21.012Z", "COM2", "0", "counted", "0", "", "0.500", "0.001"}},
        // A port's limit in the note, and the precise value after it.
        {Precise({at + 15'000ms, ComPort::COM1, {10, ReadingMethod::Sampled, {}, kLimit, 250}}, {10.7, 0.04}),
         {"2026-12-13T09:41:22.512Z", "COM1", "10", "sampled", "0", kLimit, "10.70", "0.04"}},
        // Timed exactly: the nanosecond clock's nine decimals.
        {Precise({at + 16'500ms, ComPort::COM2, {440, ReadingMethod::Counted, {}}}, {440.25, 0}),
         {"2026-12-13T09:41:24.012Z", "COM2", "440", "counted", "0", "", "440.250000000", "0.000000000"}},
    };
}

ReadingRecord RecordOf(const std::vector<Entry>& entries)
{
    ReadingRecord record;
    for (const Entry& entry : entries) {
        record.Add(entry.recorded);
    }
    return record;
}

const Row kHeaderFields = {"time",   "port", "hz",           "method",
                           "marked", "note", "frequency_hz", "uncertainty_hz"};

void ExpectReadsBack(const std::string& document, const std::vector<Entry>& entries)
{
    const std::vector<Row> rows = ParseCsv(document);
    ASSERT_EQ(rows.size(), entries.size() + 1);
    EXPECT_EQ(rows[0], kHeaderFields);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(rows[i + 1], entries[i].fields) << "line " << i + 2;
    }
}

TEST(ReadingCsv, ReadsBackFieldForFieldThroughAStrictParser)
{
    const std::vector<Entry> entries = Entries();
    ExpectReadsBack(ReadingCsv(ReadingCsv::LineEnd::CrLf).Document(RecordOf(entries)), entries);
}

TEST(ReadingCsv, EveryMethodReadsBackAsItsMethodAndKind)
{
    const ReadingCsv csv(ReadingCsv::LineEnd::CrLf);
    for (const ReadingMethod method : readings::kReadingMethods) {
        for (const bool marked : {false, true}) {
            const readings::Reading reading{0, method, {marked, marked ? "pozor" : ""}};
            SCOPED_TRACE(std::string(readings::NameOf(method)) + (marked ? " marked" : ""));
            const std::vector<Row> rows = ParseCsv(csv.Header() + csv.Line({{}, ComPort::COM1, reading}));
            ASSERT_EQ(rows.size(), 2u);
            ASSERT_EQ(rows[1].size(), kHeaderFields.size());
            EXPECT_EQ(readings::MethodNamed(rows[1][3]), method);
            // A script reads `marked` for "not good": marked, or nothing measured.
            EXPECT_EQ(rows[1][4], reading.Kind() == readings::ReadingKind::Good ? "0" : "1");
        }
    }
}

TEST(ReadingCsv, QuotesOnlyTheFieldsThatNeedIt)
{
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"", ""},
        {"bez čárky", "bez čárky"},
        {"a,b", "\"a,b\""},
        {"řekl \"ne\"", "\"řekl \"\"ne\"\"\""},
        {"řádek\nřádek", "\"řádek\nřádek\""},
        {"konec\r", "\"konec\r\""},
    };
    for (const auto& [text, field] : rows) {
        EXPECT_EQ(ReadingCsv::Field(text), field);
    }
}

TEST(ReadingCsv, StreamLinesEndInLineFeedsAndAreTheFilesOtherwise)
{
    const std::vector<Entry> entries = Entries();
    const ReadingCsv file(ReadingCsv::LineEnd::CrLf);
    const ReadingCsv stream(ReadingCsv::LineEnd::Lf);
    EXPECT_EQ(stream.Header(), "time,port,hz,method,marked,note,frequency_hz,uncertainty_hz\n");
    EXPECT_EQ(stream.Line(entries[0].recorded), "2026-12-13T09:41:07.512Z,COM2,440,sampled,0,,,\n");
    for (const Entry& entry : entries) {
        std::string line = stream.Line(entry.recorded);
        line.insert(line.size() - 1, 1, '\r');
        EXPECT_EQ(line, file.Line(entry.recorded));
    }
}

/// A row as a script reads it, by the header's names (as Python's
/// csv.DictReader does): the first six columns, and the precise value where
/// the file has its columns and the row fills them. Throws where a row's
/// fields do not match the header's, as a strict reader does.
struct ReadBack {
    Row firstSix;
    std::optional<PreciseFrequency> precise;
};

std::vector<ReadBack> ReadBackRows(std::string_view document)
{
    const std::vector<Row> rows = ParseCsv(document);
    if (rows.empty()) {
        throw std::runtime_error("no header");
    }
    const Row& header = rows.front();
    if (header.size() < 6 ||
        Row(header.begin(), header.begin() + 6) != Row(kHeaderFields.begin(), kHeaderFields.begin() + 6)) {
        throw std::runtime_error("not a file of readings");
    }
    const auto column = [&header](std::string_view name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < header.size(); ++i) {
            if (header[i] == name) {
                return i;
            }
        }
        return std::nullopt;
    };
    const std::optional<std::size_t> value = column("frequency_hz");
    const std::optional<std::size_t> uncertainty = column("uncertainty_hz");
    std::vector<ReadBack> read;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (row.size() != header.size()) {
            throw std::runtime_error("line " + std::to_string(i + 1) + " has " + std::to_string(row.size()) +
                                     " fields under a header of " + std::to_string(header.size()));
        }
        ReadBack back{Row(row.begin(), row.begin() + 6), std::nullopt};
        if (value && uncertainty && !(row[*value].empty() && row[*uncertainty].empty())) {
            back.precise = PreciseFrequency::Parsed(row[*value], row[*uncertainty]);
            if (!back.precise) {
                throw std::runtime_error("line " + std::to_string(i + 1) + ": no precise value in " +
                                         row[*value] + " ± " + row[*uncertainty]);
            }
        }
        read.push_back(std::move(back));
    }
    return read;
}

// The two precise columns come after the note: every row's first six
// fields are what they were before there were eight, and a file of the
// writer before them still reads, with no precise value.
TEST(ReadingCsv, OldSixColumnFilesAndNewOnesReadAlike)
{
    const std::vector<Entry> entries = Entries();
    const std::vector<ReadBack> read =
        ReadBackRows(ReadingCsv(ReadingCsv::LineEnd::CrLf).Document(RecordOf(entries)));
    ASSERT_EQ(read.size(), entries.size());
    std::string old = "time,port,hz,method,marked,note\r\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 2));
        const Row& fields = entries[i].fields;
        EXPECT_EQ(read[i].firstSix, Row(fields.begin(), fields.begin() + 6));
        const std::optional<PreciseFrequency>& written = entries[i].recorded.reading.precise;
        ASSERT_EQ(read[i].precise.has_value(), written.has_value());
        if (written) {
            // Back within half the last decimal written, the uncertainty
            // no smaller than it was.
            const double unit = std::pow(10.0, -written->Decimals());
            EXPECT_NEAR(read[i].precise->hz, written->hz, unit / 2 + 1e-9);
            EXPECT_GE(read[i].precise->uncertaintyHz, written->uncertaintyHz - 1e-12);
            EXPECT_LT(read[i].precise->uncertaintyHz, written->uncertaintyHz + unit);
        }
        for (std::size_t field = 0; field < 6; ++field) {
            old += (field == 0 ? "" : ",") + ReadingCsv::Field(fields[field]);
        }
        old += "\r\n";
    }
    const std::vector<ReadBack> oldRead = ReadBackRows(old);
    ASSERT_EQ(oldRead.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(oldRead[i].firstSix, read[i].firstSix) << "line " << i + 2;
        EXPECT_FALSE(oldRead[i].precise.has_value()) << "line " << i + 2;
    }
}

// A reading without a precise value leaves both columns empty, whatever it
// is; one with it fills both, and nothing else of its line changes.
TEST(ReadingCsv, PreciseValueFillsOnlyItsOwnColumns)
{
    const ReadingCsv csv(ReadingCsv::LineEnd::Lf);
    for (const Entry& entry : Entries()) {
        RecordedReading without = entry.recorded;
        without.reading.precise.reset();
        RecordedReading with = entry.recorded;
        with.reading.precise = PreciseFrequency{12.345, 0.01};
        const std::string plain = csv.Line(without);
        const std::string precise = csv.Line(with);
        EXPECT_TRUE(plain.ends_with(",,\n")) << plain;
        EXPECT_EQ(precise, plain.substr(0, plain.size() - 3) + ",12.35,0.01\n");
    }
}

/// Numbers grouped in threes with '.' and a decimal comma, as Czech and
/// German users have them, for the C++ streams; and, where the build made it,
/// the C library's cs_CZ.UTF-8 (LOCPATH) for printf and the like.
class DecimalCommaLocale : public ::testing::Test {
protected:
    struct CommaPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };

    void SetUp() override
    {
        saved_ =
            std::locale::global(std::locale(std::locale::classic(), new CommaPunct)); // owned by the locale
        ASSERT_NE(std::setlocale(LC_ALL, "cs_CZ.UTF-8"), nullptr)
            << "cs_CZ.UTF-8 missing: the test build generates it under LOCPATH";
        char number[16];
        std::snprintf(number, sizeof number, "%.1f", 0.5);
        ASSERT_STREQ(number, "0,5") << "the C library's decimal point is not a comma";
    }

    void TearDown() override
    {
        std::setlocale(LC_ALL, "C");
        std::locale::global(saved_);
    }

private:
    std::locale saved_;
};

TEST_F(DecimalCommaLocale, ChangesNotOneByteOfTheFile)
{
    const std::vector<Entry> entries = Entries();
    const ReadingRecord record = RecordOf(entries);
    const ReadingCsv csv(ReadingCsv::LineEnd::CrLf);
    const std::string document = csv.Document(record);
    ExpectReadsBack(document, entries);
    // Grouping would have shown here first.
    EXPECT_NE(document.find(",1000000,counted,"), std::string::npos) << document;
    EXPECT_NE(document.find(",50.003,0.002\r\n"), std::string::npos) << document;
}

} // namespace
} // namespace tests
