// SPDX-License-Identifier: GPL-3.0-or-later
// The saved readings read back through a strict RFC 4180 parser, field for
// field, whatever the notes hold and whatever the locale.
#include "readings/ReadingCsv.h"
#include "readings/ReadingRecord.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <locale>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tests {
namespace {

using namespace std::chrono;
using readings::ComPort;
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

std::vector<Entry> Entries()
{
    const auto at = Utc(2026y / 12 / 13, 9h + 41min + 7s + 512ms);
    return {
        {{at, ComPort::COM2, {440, ReadingMethod::Sampled, {}}},
         {"2026-12-13T09:41:07.512Z", "COM2", "440", "sampled", "0", ""}},
        {{at + 1500ms, ComPort::COM1, {1'000'000, ReadingMethod::Counted, {true, kCzechNote}}},
         {"2026-12-13T09:41:09.012Z", "COM1", "1000000", "counted", "1", kCzechNote}},
        // Without a port the reading is never a good one, marked or not.
        {{at + 3000ms, ComPort::COM1, {0, ReadingMethod::NoPort, {}}},
         {"2026-12-13T09:41:10.512Z", "COM1", "0", "none", "1", ""}},
        {{at + 3750ms, ComPort::COM2, {0, ReadingMethod::Blind, {true, "slepý"}}},
         {"2026-12-13T09:41:11.262Z", "COM2", "0", "blind", "1", "slepý"}},
        {{at + 4500ms, ComPort::COM2, {12, ReadingMethod::Sampled, {true, " kolem, mezer "}}},
         {"2026-12-13T09:41:12.012Z", "COM2", "12", "sampled", "1", " kolem, mezer "}},
        {{at + 6000ms, ComPort::COM2, {2'147'483'647, ReadingMethod::Sampled, {true, "\""}}},
         {"2026-12-13T09:41:13.512Z", "COM2", "2147483647", "sampled", "1", "\""}},
        // The port's limit goes with every reading of it, marked or not,
        // ahead of the mark's note.
        {{at + 7500ms, ComPort::COM2, {10, ReadingMethod::Sampled, {}, kLimit, 250}},
         {"2026-12-13T09:41:15.012Z", "COM2", "10", "sampled", "0", kLimit}},
        {{at + 9000ms, ComPort::COM2, {300, ReadingMethod::Sampled, {true, "meze"}, kLimit, 250}},
         {"2026-12-13T09:41:16.512Z", "COM2", "300", "sampled", "1", kLimit + " meze"}},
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

void ExpectReadsBack(const std::string& document, const std::vector<Entry>& entries)
{
    const std::vector<Row> rows = ParseCsv(document);
    ASSERT_EQ(rows.size(), entries.size() + 1);
    EXPECT_EQ(rows[0], (Row{"time", "port", "hz", "method", "marked", "note"}));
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
            ASSERT_EQ(rows[1].size(), 6u);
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
    EXPECT_EQ(stream.Header(), "time,port,hz,method,marked,note\n");
    EXPECT_EQ(stream.Line(entries[0].recorded), "2026-12-13T09:41:07.512Z,COM2,440,sampled,0,\n");
    for (const Entry& entry : entries) {
        std::string line = stream.Line(entry.recorded);
        line.insert(line.size() - 1, 1, '\r');
        EXPECT_EQ(line, file.Line(entry.recorded));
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
}

} // namespace
} // namespace tests
