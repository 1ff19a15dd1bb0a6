// SPDX-License-Identifier: GPL-3.0-or-later
// Each method has one name, found again by it, and one kind for a reading of
// it: what the statistics, the plot, the CSV and the metrics all go by.
#include "readings/ReadingMethod.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tests {
namespace {

using readings::ReadingKind;
using readings::ReadingMethod;

// Each name goes into a set, and a failed emplace means two methods share it; MethodNamed must
// then give back the same method. The set must end up with exactly these four names, so a method
// added to kReadingMethods fails here until its name is listed. The unknown strings show that the
// lookup is exact: a different case, a trailing space, another spelling or the empty string all
// give nullopt.
TEST(ReadingMethod, EveryMethodHasItsOwnNameAndIsFoundByIt)
{
    std::set<std::string, std::less<>> names;
    for (const ReadingMethod method : readings::kReadingMethods) {
        const std::string_view name = readings::NameOf(method);
        EXPECT_TRUE(names.emplace(name).second) << name << " names two methods";
        EXPECT_EQ(readings::MethodNamed(name), method) << name;
    }
    EXPECT_EQ(names, (std::set<std::string, std::less<>>{"counted", "sampled", "none", "blind"}));
    for (const char* unknown : {"", "Counted", "no_port", "blind ", "guessed"}) {
        EXPECT_EQ(readings::MethodNamed(unknown), std::nullopt) << '"' << unknown << '"';
    }
}

TEST(ReadingMethod, KindComesFromTheMethodAndOnlyThenFromTheMark)
{
    struct Case {
        ReadingMethod method;
        bool marked;
        ReadingKind kind;
    };
    const Case cases[] = {
        {ReadingMethod::Counted, false, ReadingKind::Good},
        {ReadingMethod::Counted, true, ReadingKind::Marked},
        {ReadingMethod::Sampled, false, ReadingKind::Good},
        {ReadingMethod::Sampled, true, ReadingKind::Marked},
        {ReadingMethod::NoPort, false, ReadingKind::NoPort},
        {ReadingMethod::NoPort, true, ReadingKind::NoPort},
        {ReadingMethod::Blind, false, ReadingKind::Blind},
        {ReadingMethod::Blind, true, ReadingKind::Blind},
    };
    // Two rows per method, one unmarked and one marked, so a method added to kReadingMethods fails
    // this count until both of its cases are in the table.
    EXPECT_EQ(std::size(cases), 2 * readings::kReadingMethods.size()) << "a method without its cases";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(readings::NameOf(c.method)) + (c.marked ? " marked" : ""));
        EXPECT_EQ(readings::KindOf(c.method, c.marked), c.kind);
        // Only Counted and Sampled measure anything; the NoPort and Blind kinds are no measurement
        // whether marked or not.
        const bool measured = c.method == ReadingMethod::Counted || c.method == ReadingMethod::Sampled;
        EXPECT_EQ(readings::IsMeasurement(c.kind), measured);
    }
}

} // namespace
} // namespace tests
