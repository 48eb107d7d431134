// Fault injection of the controller model.

#include "Controller.h"
#include "SimTestUtil.h"

#include <gtest/gtest.h>

using namespace tq6;
using namespace tq6::sim;
using namespace tq6::simtest;
using namespace std::chrono_literals;

namespace {

// Requests that together give 23 reply lines.
const std::string kBurst =
    Req(kRadio1, Msg::StatusPoll) + Req(kRadio1, Msg::AntennaNameRequest, {0}) +
    Req(kRadio1, Msg::SegmentLimitRequest, {0}) + Req(kRadio1, Msg::RadioSetupRequest);

// Builds a new controller with default options on each call, so the answer always starts with the
// first-poll version report. The fault tests compare faulted output against this answer.
std::string clean() {
    return Controller().feed(kBurst);
}

// A controller with the faults that `set` switches on.
template <typename Set> Controller withFaults(Set set) {
    // The faults are set in the options before construction, so the controller starts with them
    // already active.
    ControllerOptions o;
    set(o.Faults);
    return Controller(o);
}

TEST(Faults, NoneByDefault) {
    // 23 lines = 2 for the first status poll (status reply plus version report) + 8 antenna names
    // + 12 segment limits + 1 radio setup reply.
    EXPECT_EQ(Lines(clean()).size(), 23u);
}

TEST(Faults, DropAllOrSome) {
    // A drop probability of 1.0 removes every reply, so nothing at all comes out.
    EXPECT_EQ(withFaults([&](FaultOptions& f) { f.DropReplies = 1.0; }).feed(kBurst), "");
    std::size_t kept = 0;
    // Twenty seeds give twenty different drop patterns at probability 0.5, which keeps the count
    // bounds below from resting on one lucky draw.
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        const auto lines = Lines(withFaults([&](FaultOptions& f) {
                                     f.DropReplies = 0.5;
                                     f.Seed = seed;
                                 }).feed(kBurst));
        const auto all = Lines(clean());
        // What is left is a subsequence of the clean answer, lines unchanged.
        std::size_t j = 0;
        for (const auto& l : lines) {
            // Greedy subsequence match: skip clean lines until one equals the kept line. Running
            // past the end means the line was altered or out of order.
            while (j < all.size() && all[j] != l)
                ++j;
            ASSERT_LT(j, all.size()) << l;
            ++j;
        }
        kept += lines.size();
    }
    // 460 lines are fed in total. About half should survive: the bounds are 460 / 4 = 115 and 460
    // * 3 / 4 = 345.
    EXPECT_GT(kept, 20u * 23 / 4);
    EXPECT_LT(kept, 20u * 23 * 3 / 4);
}

TEST(Faults, CorruptChangesOneCharacterPerLine) {
    const auto good = Lines(clean());
    const auto bad =
        Lines(withFaults([&](FaultOptions& f) { f.CorruptReplies = 1.0; }).feed(kBurst));
    // Corruption never adds or removes lines, and never changes a line's length.
    ASSERT_EQ(bad.size(), good.size());
    for (std::size_t i = 0; i < good.size(); ++i) {
        ASSERT_EQ(bad[i].size(), good[i].size());
        int differences = 0;
        for (std::size_t k = 0; k < good[i].size(); ++k)
            differences += bad[i][k] != good[i][k];
        EXPECT_EQ(differences, 1) << bad[i];
        // The terminating CR survives, so line splitting still finds every reply.
        EXPECT_EQ(bad[i].back(), '\r');
    }
}

TEST(Faults, NoiseComesBetweenIntactReplies) {
    const std::string noisy = withFaults([&](FaultOptions& f) { f.Noise = 1.0; }).feed(kBurst);
    ASSERT_GT(noisy.size(), clean().size());
    // Every clean reply line is there whole, right after a CR.
    std::size_t from = 0;
    for (const auto& line : Lines(clean())) {
        const auto at = noisy.find(line, from);
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_EQ(noisy[at - 1], '\r');
        // `at - from` counts the bytes between the end of the previous reply and this one: up to 8
        // noise bytes plus the CR that ends them.
        EXPECT_LE(at - from, 9u) << "at most 8 noise bytes and a CR before each reply";
        from = at + line.size();
    }
}

TEST(Faults, WrongAddressNamesTheNextRadio) {
    // With the fault on, each reply carries the address of the next radio, wrapping from radio 4
    // back to radio 1. The payload is unchanged.
    auto c = withFaults([&](FaultOptions& f) { f.WrongAddress = true; });
    EXPECT_EQ(c.feed(Req(kRadio1, Msg::RelayTableRequest, {1})),
              Rep(kRadio2, Msg::RelayTableReply, {1, 0, 1}));
    EXPECT_EQ(c.feed(Req(kRadio4, Msg::RelayTableRequest, {1})),
              Rep(kRadio1, Msg::RelayTableReply, {1, 0, 1}));
}

TEST(Faults, SilentAfterAWhile) {
    auto c = withFaults([&](FaultOptions& f) { f.SilentAfter = SimTime(2s); });
    // Before the silence limit the controller still answers normally.
    EXPECT_NE(c.feed(Req(kRadio1, Msg::StatusPoll)), "");
    c.advance(2s);
    EXPECT_TRUE(c.silent());
    EXPECT_EQ(c.feed(Req(kRadio1, Msg::StatusPoll)), "");
    // Once silent, even the program button produces no output.
    EXPECT_EQ(c.pressProgramButton(), "");
}

TEST(Faults, SilenceAlsoSwallowsLateCivResults) {
    auto c = withFaults([&](FaultOptions& f) { f.SilentAfter = SimTime(1s); });
    // This setup write starts an address search (see the CivDetection tests). The search result
    // would fall after the 1 s limit, so nothing comes out.
    c.feed(Req(kRadio1, Msg::RadioSetupWrite, {2, 0, 0xFF, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(c.advance(5s), "");
}

TEST(Faults, CloseAfterBytesCutsTheLineExactly) {
    const std::string request = Req(kRadio1, Msg::StatusPoll); // 10 bytes
    // The byte budget counts both directions: 10 bytes in + 10 bytes out = 20, so the reply is cut
    // after exactly 10 bytes.
    auto c = withFaults([&](FaultOptions& f) { f.CloseAfterBytes = 20; });
    EXPECT_EQ(c.feed(request), clean().substr(0, 10));
    EXPECT_TRUE(c.vanished());
    EXPECT_EQ(c.feed(request), "");
    // After vanishing, no timed event remains pending.
    EXPECT_EQ(c.nextEventIn(), std::nullopt);
}

TEST(Faults, CloseAfterBytesCountsInputToo) {
    // The 5-byte budget runs out while the request is still coming in, so no reply byte is ever
    // sent.
    auto c = withFaults([&](FaultOptions& f) { f.CloseAfterBytes = 5; });
    EXPECT_EQ(c.feed(Req(kRadio1, Msg::StatusPoll)), "");
    EXPECT_TRUE(c.vanished());
}

TEST(Faults, CloseInTheMiddleOfAnUpload) {
    ControllerOptions o;
    o.StartInBootLoader = true;
    o.Faults.CloseAfterBytes = 100;
    Controller c(o);
    std::string sent;
    // Feeding stops as soon as the controller vanishes, so later iterations add nothing.
    for (int i = 0; i < 100 && !c.vanished(); ++i)
        sent += c.feed("c\x55");
    EXPECT_TRUE(c.vanished());
    EXPECT_EQ(sent, std::string(33, '\r')); // 33 * 3 = 99 bytes, the 34th command is cut
}

TEST(Faults, VanishAfterATime) {
    auto c = withFaults([&](FaultOptions& f) { f.VanishAfter = SimTime(1500ms); });
    // The vanish time itself is reported as the next pending event.
    EXPECT_EQ(c.nextEventIn(), SimTime(1500ms));
    c.advance(1s);
    EXPECT_FALSE(c.vanished());
    c.advance(1s);
    EXPECT_TRUE(c.vanished());
    EXPECT_EQ(c.feed(Req(kRadio1, Msg::StatusPoll)), "");
}

TEST(Faults, BootLoaderRefusalThroughTheController) {
    ControllerOptions o;
    o.Faults.BootLoaderNakAfter = 1;
    Controller c(o);
    c.pressProgramButton();
    // With the refusal fault after one command, the answer shows a CR acknowledgement followed by
    // a '?' refusal.
    EXPECT_EQ(c.feed("Pe"), "\r?");
}

TEST(Faults, SameSeedSameRun) {
    auto noisy = [](std::uint32_t seed) {
        return [seed](FaultOptions& f) {
            f.DropReplies = 0.3;
            f.CorruptReplies = 0.3;
            f.Noise = 0.3;
            f.Seed = seed;
        };
    };
    // Two controllers with seed 77 must produce identical output across five bursts. Seed 78 must
    // differ, which shows the seed really drives the faults.
    auto a = withFaults(noisy(77));
    auto b = withFaults(noisy(77));
    auto other = withFaults(noisy(78));
    std::string ra, rb, ro;
    for (int i = 0; i < 5; ++i) {
        ra += a.feed(kBurst);
        rb += b.feed(kBurst);
        ro += other.feed(kBurst);
    }
    EXPECT_EQ(ra, rb);
    EXPECT_NE(ra, ro);
}

} // namespace
