// SPDX-License-Identifier: GPL-3.0-or-later
// The ring that keeps the serial library's timed changes until CTSEDGES
// takes them: oldest first, the latest when more were kept than asked for,
// and never more than it holds.
#include "libport/serial/EdgeRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tests {
namespace {

using libport::serial::EdgeRing;

// Pushes one change for each number in [from, to), with a high level for odd numbers and an
// instant of 1000 times the number, so a test can check any taken change from its number alone;
// from == to pushes nothing.
void PushNumbered(EdgeRing& ring, std::uint32_t from, std::uint32_t to)
{
    for (std::uint32_t n = from; n < to; ++n) {
        ring.Push({n, n % 2 == 1, 1000U * n, 5});
    }
}

std::vector<std::uint32_t> Numbers(const std::vector<EdgeRing::Change>& changes)
{
    std::vector<std::uint32_t> numbers;
    for (const EdgeRing::Change& change : changes) {
        numbers.push_back(change.number);
    }
    return numbers;
}

// With 3 pushed and 10 asked, Take gives 0, 1, 2; with 10 pushed and 3 asked, only 7, 8, 9. The
// second Take must find nothing, because a Take empties the ring, including the older changes it
// did not return.
TEST(SerialEdgeRing, GivesTheLatestOldestFirstAndEachOnce)
{
    struct Case {
        const char* what;
        std::uint32_t pushed;
        std::size_t most;
        std::vector<std::uint32_t> taken;
    };
    for (const Case& c : {
             Case{"fewer than asked for", 3, 10, {0, 1, 2}},
             Case{"more: the latest", 10, 3, {7, 8, 9}},
             Case{"none", 0, 4, {}},
         }) {
        SCOPED_TRACE(c.what);
        EdgeRing ring;
        PushNumbered(ring, 0, c.pushed);
        EXPECT_EQ(Numbers(ring.Take(c.most)), c.taken);
        EXPECT_TRUE(ring.Take(c.most).empty()) << "handed over twice, or the dropped ones kept";
    }
}

TEST(SerialEdgeRing, KeepsOnlyItsCapacityAcrossTheWrap)
{
    EdgeRing ring;
    // Ten more pushes than the capacity overwrite the ten oldest, so the ring keeps 10 to
    // kCapacity + 9, and asking for twice the capacity still gives only kCapacity of them.
    PushNumbered(ring, 0, EdgeRing::kCapacity + 10);
    auto taken = ring.Take(EdgeRing::kCapacity * 2);
    ASSERT_EQ(taken.size(), EdgeRing::kCapacity);
    EXPECT_EQ(taken.front().number, 10U);
    EXPECT_EQ(taken.back().number, EdgeRing::kCapacity + 9);
    EXPECT_EQ(taken.back().atNs, 1000U * (EdgeRing::kCapacity + 9));
    EXPECT_TRUE(taken.back().level);
    // The two changes pushed here must not survive Clear, and the later 5 and 6 must come back
    // alone and in order.
    PushNumbered(ring, 0, 2);
    ring.Clear();
    EXPECT_TRUE(ring.Take(8).empty()) << "cleared";
    PushNumbered(ring, 5, 7);
    EXPECT_EQ(Numbers(ring.Take(8)), (std::vector<std::uint32_t>{5, 6})) << "after a wrap and a clear";
}

} // namespace
} // namespace tests
