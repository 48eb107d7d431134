// Wire-speed pacing.

#include "PacedLine.h"

#include <gtest/gtest.h>

using namespace tq6::sim;
using namespace std::chrono_literals;

namespace {

// One speed and the byte time it must give; each value equals 10,000,000 divided by the baud rate,
// rounded to nearest, e.g. 10,000,000 / 19200 = 520.8 → 521, which is ten bits per byte.
struct SpeedCase {
    unsigned baud;
    SimTime byteTime;
};

// Lets gtest name each instantiated case by its speed in test output instead of printing the raw
// struct.
std::ostream& operator<<(std::ostream& os, const SpeedCase& c) {
    return os << c.baud << " baud";
}

class PacedLineSpeed : public ::testing::TestWithParam<SpeedCase> {};

// Three bytes pushed at 1000 arrive one after another, each taking byteTime: 'a' at 1000+t, 'b' at
// 1000+2t, 'c' at 1000+3t. A take one tick early returns nothing, and a take at 1000+3t collects
// both remaining bytes at once.
TEST_P(PacedLineSpeed, TenBitsPerByte) {
    PacedLine line(GetParam().baud);
    EXPECT_EQ(line.byteTime(), GetParam().byteTime);
    line.push("abc", SimTime{1000});
    const SimTime t = GetParam().byteTime;
    EXPECT_EQ(line.nextArrival(), SimTime{1000} + t);
    EXPECT_EQ(line.take(SimTime{1000} + t - SimTime{1}), "");
    EXPECT_EQ(line.take(SimTime{1000} + t), "a");
    EXPECT_EQ(line.take(SimTime{1000} + 3 * t), "bc");
    EXPECT_TRUE(line.empty());
    EXPECT_EQ(line.nextArrival(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Speeds, PacedLineSpeed,
                         ::testing::Values(SpeedCase{57600, SimTime{174}},
                                           SpeedCase{19200, SimTime{521}},
                                           SpeedCase{9600, SimTime{1042}},
                                           SpeedCase{115200, SimTime{87}}));

// 'a' ends at 521 and 'b' at 1042; 'c', pushed at 100 while the line is busy, starts only when 'b'
// ends and arrives at 1563 = 3 × 521, so one tick earlier only "ab" is there.
TEST(PacedLine, BytesQueueBehindEachOther) {
    PacedLine line(19200);
    line.push("ab", SimTime{0});
    line.push("c", SimTime{100}); // the line is still busy with "ab"
    EXPECT_EQ(line.take(SimTime{3 * 521 - 1}), "ab");
    EXPECT_EQ(line.take(SimTime{3 * 521}), "c");
    // An idle line starts the next byte when it is queued.
    line.push("d", 10ms);
    EXPECT_EQ(line.nextArrival(), SimTime(10ms) + SimTime{521});
}

// A speed change leaves bytes already queued at their old time: 'a' still takes 521, while 'b',
// queued after the change, starts when 'a' ends and takes 174, arriving at 695.
TEST(PacedLine, SpeedChangeAppliesToLaterBytes) {
    PacedLine line(19200);
    line.push("a", SimTime{0});
    line.setBaud(57600);
    line.push("b", SimTime{0});
    EXPECT_EQ(line.take(SimTime{521}), "a");
    EXPECT_EQ(line.take(SimTime{521 + 173}), "");
    EXPECT_EQ(line.take(SimTime{521 + 174}), "b");
    line.setBaud(0); // unknown: keep the last speed
    EXPECT_EQ(line.byteTime(), SimTime{174});
}

} // namespace

// Answers are timed from when a command's last byte arrived, however late the taker looks.
TEST(PacedLine, TakeTellsWhenTheLastByteArrived) {
    PacedLine line(19200);
    line.push("cX", SimTime{0});
    SimTime arrived{-1};
    EXPECT_EQ(line.take(SimTime{5000}, &arrived), "cX");
    // The last byte of "cX" arrived at 2 × byteTime = 1042, although the take came at 5000.
    EXPECT_EQ(arrived, 2 * line.byteTime());
    arrived = SimTime{-1};
    EXPECT_EQ(line.take(SimTime{9000}, &arrived), "");
    EXPECT_EQ(arrived, SimTime{-1}); // nothing taken, nothing told
}
