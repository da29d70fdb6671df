#include "system_audio.h"

#include <gtest/gtest.h>

#include <numeric>

using vell::media::PcmRing;

TEST(PcmRing, KeepsOrderAcrossTheWrapAndRefusesWhatDoesNotFit) {
    PcmRing ring(8);
    std::vector<int16_t> in(6);
    std::iota(in.begin(), in.end(), int16_t(1));
    std::vector<int16_t> out(8, 0);
    int16_t next = 1;
    // Many rounds of 6 in, 6 out on a ring of 8: every round crosses the end of the buffer.
    for (int round = 0; round < 20; ++round) {
        for (auto& s : in) s = next++;
        ASSERT_EQ(ring.write(in.data(), in.size()), 6u);
        ASSERT_EQ(ring.available(), 6u);
        ASSERT_EQ(ring.read(out.data(), 8), 6u);
        for (std::size_t i = 0; i < 6; ++i) ASSERT_EQ(out[i], in[i]) << "round " << round;
    }
    // Full: the rest is refused, not written over what waits to be read.
    ASSERT_EQ(ring.write(in.data(), 6), 6u);
    EXPECT_EQ(ring.write(in.data(), 6), 2u);
    ring.skip(4);
    EXPECT_EQ(ring.available(), 4u);
    ASSERT_EQ(ring.read(out.data(), 8), 4u);
    EXPECT_EQ(out[0], in[4]);
    EXPECT_EQ(out[1], in[5]);
    EXPECT_EQ(out[2], in[0]);
    EXPECT_EQ(ring.read(out.data(), 8), 0u);
}
