#include "RxPath.h"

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
    const std::string body(1000, 'Z');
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
