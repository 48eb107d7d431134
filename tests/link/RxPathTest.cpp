#include "RxPath.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using namespace tq6;

namespace {
struct Collector {
    std::vector<std::string> lines;
    RxAssembler rx{[this](std::string l) { lines.push_back(std::move(l)); }};
};
} // namespace

struct ChunkCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    std::string partial;
};

void PrintTo(const ChunkCase& c, std::ostream* os) {
    *os << c.name;
}

class RxPathTest : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(RxPathTest, AssemblesLines) {
    Collector c;
    for (const auto& chunk : GetParam().chunks)
        c.rx.feed(chunk);
    EXPECT_EQ(c.lines, GetParam().lines);
    EXPECT_EQ(c.rx.RxLine(), GetParam().partial);
    EXPECT_EQ(c.rx.RxBuffer().Count, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, RxPathTest,
    ::testing::Values(ChunkCase{"whole", {"[T87R0019H00M01]\r"}, {"[T87R0019H00M01]"}, ""},
                      ChunkCase{"split", {"[T87R00", "19H00", "M01]\r"}, {"[T87R0019H00M01]"}, ""},
                      ChunkCase{"crlf", {"ab\r\ncd\r\n"}, {"ab", "cd"}, ""},
                      ChunkCase{"doubleCrGivesEmpty", {"ab\r\r"}, {"ab", ""}, ""},
                      ChunkCase{"controlBytesDropped",
                                {std::string("a\tb\nc\x01\x1E\x1F\x7F\x80\xFF", 11) + "\r"},
                                {std::string("abc\x1F\x7F")},
                                ""},
                      ChunkCase{"nulDropped", {std::string("x\0y\r", 4)}, {"xy"}, ""},
                      ChunkCase{"partialKept", {"ab\rcd"}, {"ab"}, "cd"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RxPath, ChunkLargerThanRingHandledOnceInOrder) {
    Collector c;
    std::string chunk;
    std::vector<std::string> expected;
    for (int i = 0; i < 100; ++i) {
        std::string line = "line" + std::to_string(i);
        expected.push_back(line);
        chunk += line + "\r";
    }
    ASSERT_GT(chunk.size(), 256u);
    c.rx.feed(chunk);
    EXPECT_EQ(c.lines, expected);
}

TEST(RxPath, LongLineWithoutCrAcrossManyRingFills) {
    Collector c;
    // As long as a line may be: it passes through the ring twice.
    const std::string body(RxAssembler::kMaxLineLength, 'Z');
    ASSERT_GE(body.size(), 2 * sizeof(TRxBuffer::Data));
    c.rx.feed(body);
    EXPECT_TRUE(c.lines.empty());
    c.rx.feed("\r");
    ASSERT_EQ(c.lines.size(), 1u);
    EXPECT_EQ(c.lines[0], body);
}

// A handler that runs a "nested event loop" in which more bytes arrive, as a modal notice
// does: the nested feed drains the outer chunk's leftovers and the new bytes, in order.
TEST(RxPath, NestedFeedKeepsOrderAndHandlesEachByteOnce) {
    std::vector<std::string> lines;
    RxAssembler* self = nullptr;
    bool nested = false;
    RxAssembler rx([&](std::string l) {
        lines.push_back(l);
        if (l == "first" && !nested) {
            nested = true;
            self->feed("fourth\rfif");
        }
    });
    self = &rx;
    rx.feed("first\rsecond\rthi");
    rx.feed("rd\r");
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "thifourth", "fifrd"}));
}

TEST(RxPath, NestedFeedWithOversizedChunks) {
    std::vector<std::string> lines;
    RxAssembler* self = nullptr;
    std::string inner, outer = "A\r";
    std::vector<std::string> expected{"A"};
    for (int i = 0; i < 60; ++i) {
        // A std::string on the left: GCC 12 at -O3 reports a false overlap for "literal" + string.
        outer += std::string("o") + std::to_string(i) + "\r";
        expected.push_back(std::string("o") + std::to_string(i));
    }
    for (int i = 0; i < 60; ++i) {
        inner += std::string("i") + std::to_string(i) + "\r";
    }
    // The nested chunk arrives while the outer one still has bytes in the ring and beyond.
    std::vector<std::string> innerLines;
    for (int i = 0; i < 60; ++i)
        innerLines.push_back(std::string("i") + std::to_string(i));
    expected.insert(expected.end(), innerLines.begin(), innerLines.end());
    RxAssembler rx([&](std::string l) {
        lines.push_back(l);
        if (l == "A")
            self->feed(inner);
    });
    self = &rx;
    rx.feed(outer);
    EXPECT_EQ(lines, expected);
}

// Noise or a device at another speed may never send a carriage return. The line being
// assembled stays within its bound however long that runs, the overflow is reported once per
// over-long line (not per byte or per chunk), the over-long line itself is not handed on, and
// the next line after a carriage return is whole again.
TEST(RxPath, EndlessLineWithoutCrStaysBoundedAndIsReportedOnce) {
    std::vector<std::string> lines;
    int overflows = 0;
    RxAssembler rx([&](std::string l) { lines.push_back(std::move(l)); }, [&] { ++overflows; });
    const std::string chunk(4096, 'Z');
    std::size_t most = 0;
    for (int i = 0; i < 2048; ++i) { // 8 MiB
        rx.feed(chunk);
        most = std::max(most, rx.retained());
    }
    EXPECT_LE(most, RxAssembler::kMaxLineLength);
    EXPECT_LE(rx.RxLine().capacity(), 2 * RxAssembler::kMaxLineLength);
    EXPECT_EQ(overflows, 1);
    EXPECT_EQ(rx.overlongLines(), 1u);
    EXPECT_EQ(rx.droppedCharacters(), 2048u * 4096u);
    EXPECT_TRUE(lines.empty());

    const std::string reply = "[T87R0019H00M01]";
    rx.feed("\r" + reply + "\r");
    EXPECT_EQ(lines, std::vector<std::string>{reply});

    // A second burst is a second report; a line of exactly the bound is still a line.
    rx.feed(std::string(RxAssembler::kMaxLineLength + 1, 'Y') + "\r");
    EXPECT_EQ(overflows, 2);
    const std::string longest(RxAssembler::kMaxLineLength, 'X');
    rx.feed(longest + "\r");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], longest);
    EXPECT_EQ(overflows, 2);
}
