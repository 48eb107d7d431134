#include "UploadEngine.h"

#include "FakeBootLoader.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <unistd.h>

using namespace tq6;
using namespace tq6::testing;
namespace fs = std::filesystem;

namespace {

Bytes B(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// The main window and its event loop, reduced to what the dialogue sees. waitForEvents()
// delivers the next received chunk if there is one, otherwise one timer tick: time advances
// only through UploaderTick(), never by sleeping.
class FakeHost : public UploadHost {
public:
    FakeHost() : engine(*this) {}

    UploadEngine engine;
    FakeBootLoader boot;

    // --- scripting ---
    bool portOpen = true;
    int promptAfterTicks = 2; // -1: the operator never presses Program
    Bytes promptChunk{'@'};   // what arrives when Program is pressed
    std::function<SendResult(const Bytes&, long index)> sendFault; // Written: no fault
    std::function<void()> onPump;
    std::function<void()> onWait;
    long maxSends = 200000; // a runaway loop fails the test instead of hanging it

    // --- record ---
    std::vector<Bytes> sent;
    std::vector<std::int32_t> stateAtSend;
    std::deque<Bytes> pendingRx;
    Bytes lineParser; // bytes that reached the main window's own parser
    long ticks = 0, waits = 0, pumps = 0;
    std::vector<std::string> errors;
    std::vector<bool> modes;
    std::vector<std::string> texts;                  // every lblMessage text, in order
    std::vector<std::string> captions;               // every gbProgress caption
    std::vector<std::pair<std::string, int>> values; // (caption, value) per progress value
    std::string messageText;
    Rgb messageColour = colours::kProgress;
    bool messageVisible = false;
    std::string caption;
    int maximum = 100, value = 30;
    Rgb barColour = colours::kInitialBar;
    bool progressVisible = false;
    bool groupEnabled = true;
    bool cancelVisible = false;
    int ended = 0;

    void Receive(const Bytes& chunk) {
        if (engine.UploadActive())
            engine.ReceiveBytes(chunk);
        else
            lineParser.insert(lineParser.end(), chunk.begin(), chunk.end());
    }

    bool portIsOpen() override { return portOpen; }
    SendResult sendRaw(const Bytes& bytes) override {
        if (static_cast<long>(sent.size()) >= maxSends)
            throw std::runtime_error("runaway upload");
        sent.push_back(bytes);
        stateAtSend.push_back(engine.UploadState);
        if (sendFault) {
            const SendResult r = sendFault(bytes, static_cast<long>(sent.size()) - 1);
            if (r != SendResult::Written)
                return r;
        }
        if (!portOpen)
            return SendResult::NotOpen;
        Bytes reply = boot.Handle(bytes);
        if (!reply.empty())
            pendingRx.push_back(std::move(reply));
        return SendResult::Written;
    }
    void setUploadMode(bool on) override { modes.push_back(on); }
    void waitForEvents() override {
        ++waits;
        if (onWait)
            onWait();
        if (engine.UploadState == AwaitPrompt && promptAfterTicks >= 0 &&
            engine.TickCount == promptAfterTicks)
            pendingRx.push_back(promptChunk);
        if (!pendingRx.empty()) {
            Bytes chunk = std::move(pendingRx.front());
            pendingRx.pop_front();
            Receive(chunk);
            return;
        }
        ++ticks;
        engine.UploaderTick();
    }
    void processPendingEvents() override {
        ++pumps;
        if (onPump)
            onPump();
    }
    void showUploadError(const std::string& text) override { errors.push_back(text); }
    void setMessageText(const std::string& text) override {
        messageText = text;
        texts.push_back(text);
    }
    void setMessageColour(Rgb c) override { messageColour = c; }
    void setMessageVisible(bool v) override { messageVisible = v; }
    void setProgressCaption(const std::string& c) override {
        caption = c;
        captions.push_back(c);
    }
    void setProgressMaximum(int m) override { maximum = m; }
    void setProgressValue(int v) override {
        value = v;
        values.emplace_back(caption, v);
    }
    void setProgressColour(Rgb c) override { barColour = c; }
    void setProgressVisible(bool v) override { progressVisible = v; }
    void setFirmwareGroupEnabled(bool e) override { groupEnabled = e; }
    void setCancelVisible(bool v) override { cancelVisible = v; }
    void uploadEnded() override { ++ended; }

    long CountSent(std::uint8_t command) const {
        long n = 0;
        for (const auto& s : sent)
            n += !s.empty() && s[0] == command;
        return n;
    }
    long FirstSent(std::uint8_t command) const {
        for (std::size_t i = 0; i < sent.size(); ++i)
            if (!sent[i].empty() && sent[i][0] == command)
                return static_cast<long>(i);
        return -1;
    }
};

class TempFile {
public:
    explicit TempFile(const std::string& content) {
        std::string tmpl = (fs::temp_directory_path() / "TQ-6-XXXXXX.hex").string();
        const int fd = ::mkstemps(tmpl.data(), 4);
        ::close(fd);
        path = tmpl;
        std::ofstream(path, std::ios::binary) << content;
    }
    ~TempFile() {
        std::error_code ec;
        fs::remove(path, ec);
    }
    std::string path;
};

class Upload : public ::testing::Test {
protected:
    // Chooses a HEX file holding `data` at 0 and runs a whole upload.
    void Run(const std::vector<std::uint8_t>& data) {
        file_ = std::make_unique<TempFile>(HexText(data));
        host.engine.ChooseFile(file_->path);
        host.engine.Start();
    }
    void RunAgain() { host.engine.Start(); }

    void ExpectEndedCleanly() {
        EXPECT_EQ(host.engine.UploadState, Idle);
        EXPECT_FALSE(host.engine.UploadActive());
        ASSERT_FALSE(host.modes.empty());
        EXPECT_FALSE(host.modes.back()) << "back at normal speed";
        EXPECT_TRUE(host.groupEnabled);
        EXPECT_FALSE(host.progressVisible);
        EXPECT_EQ(host.value, 0);
        EXPECT_TRUE(host.messageVisible);
        EXPECT_FALSE(host.cancelVisible);
    }
    void ExpectFailure(const std::string& text) {
        EXPECT_EQ(host.messageText, text);
        EXPECT_EQ(host.messageColour, colours::kFailure);
        EXPECT_EQ(host.CountSent('E'), 0) << "no exit command after a failure";
        ExpectEndedCleanly();
    }
    void ExpectComplete() {
        EXPECT_EQ(host.messageText, texts::kComplete);
        EXPECT_EQ(host.messageColour, colours::kSuccess);
        ExpectEndedCleanly();
        EXPECT_TRUE(host.boot.Exited);
    }

    FakeHost host;
    std::unique_ptr<TempFile> file_;
};

Bytes Page(std::uint8_t hi, std::uint8_t lo) {
    return {'A', hi, lo};
}

// The commands a correct upload of `image` sends, in order.
std::vector<Bytes> ExpectedCommands(const FlashImage& image, std::uint32_t extent) {
    std::vector<Bytes> v{B("P"), B("e")};
    std::uint32_t b = 0;
    while (b < extent) {
        const std::uint32_t w = b / 2;
        v.push_back(Page(0, 0));
        for (int k = 0; k < 128; ++k) {
            v.push_back({'c', image[b++]});
            v.push_back({'C', image[b++]});
        }
        v.push_back(Page(static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)));
        v.push_back(B("m"));
    }
    v.push_back(B("L"));
    v.push_back(Page(0, 0));
    const std::uint32_t pages = (extent + 255) / 256;
    for (std::uint32_t i = 0; i < pages * 128; ++i)
        v.push_back(B("R"));
    v.push_back(B("E"));
    return v;
}

} // namespace

// --- receiving, byte by byte ---

TEST(ReceiveBytes, PromptSwitchesToProgrammingAndCrEndsTheChunk) {
    FakeHost host;
    UploadEngine& e = host.engine;
    e.UploadState = AwaitPrompt;
    e.ReceiveBytes(B("xy"));
    EXPECT_EQ(e.UploadState, AwaitPrompt) << "bytes before the prompt are ignored";
    e.ReceiveBytes(B("@\rzz\r"));
    EXPECT_EQ(e.UploadState, Programming);
    EXPECT_TRUE(e.AckReceived);
    EXPECT_EQ(e.RxText, B("xy@")) << "the rest of the chunk after the CR is dropped";
}

TEST(ReceiveBytes, CrAcknowledgesWhileProgramming) {
    FakeHost host;
    UploadEngine& e = host.engine;
    e.UploadState = Programming;
    e.ReceiveBytes(B("?"));
    EXPECT_FALSE(e.AckReceived);
    e.ReceiveBytes(B("\r"));
    EXPECT_TRUE(e.AckReceived);
    EXPECT_EQ(e.UploadState, Programming);
}

TEST(ReceiveBytes, ReadReplyIsStoredLowByteFirst) {
    FakeHost host;
    UploadEngine& e = host.engine;
    e.ReadBack.fill(0xFF);
    e.UploadState = AwaitWord;
    e.ReadPos = 0x10;
    e.ReceiveBytes({0x12});
    EXPECT_EQ(e.UploadState, AwaitWord);
    EXPECT_EQ(e.RxText, (Bytes{0x12}));
    e.ReceiveBytes({0x34});
    EXPECT_EQ(e.UploadState, WordReceived);
    EXPECT_EQ(e.ReadBack[0x10], 0x34);
    EXPECT_EQ(e.ReadBack[0x11], 0x12);
    EXPECT_EQ(e.ReadPos, 0x12);
    EXPECT_TRUE(e.RxText.empty());
}

TEST(ReceiveBytes, CarriageReturnIsDataInAReadReply) {
    FakeHost host;
    UploadEngine& e = host.engine;
    e.UploadState = AwaitWord;
    e.ReceiveBytes({0x0D, 0x0D});
    EXPECT_EQ(e.UploadState, WordReceived);
    EXPECT_TRUE(e.AckReceived);
    EXPECT_EQ(e.ReadBack[0], 0x0D);
    EXPECT_EQ(e.ReadBack[1], 0x0D);
    EXPECT_EQ(e.ReadPos, 2);
}

TEST(ReceiveBytes, BytesAfterTheWordGatherUntilTheNextRead) {
    FakeHost host;
    UploadEngine& e = host.engine;
    e.UploadState = AwaitWord;
    e.ReceiveBytes({1, 2, 3});
    EXPECT_EQ(e.UploadState, WordReceived);
    EXPECT_EQ(e.RxText, (Bytes{3}));
    EXPECT_EQ(e.ReadPos, 2);
}

TEST(ReceiveBytes, ReadPosWrapsInSixteenBits) {
    FakeHost host;
    UploadEngine& e = host.engine;
    e.UploadState = AwaitWord;
    e.ReadPos = 0xFFFE;
    e.ReceiveBytes({0xAB, 0xCD});
    EXPECT_EQ(e.ReadBack[0xFFFE], 0xCD);
    EXPECT_EQ(e.ReadBack[0xFFFF], 0xAB);
    EXPECT_EQ(e.ReadPos, 0);
}

TEST(UploaderTick, CountsWhateverTheState) {
    FakeHost host;
    host.engine.UploaderTick();
    host.engine.UploadState = Programming;
    host.engine.UploaderTick();
    EXPECT_EQ(host.engine.TickCount, 2);
}

// --- the checks at Start ---

TEST_F(Upload, PortClosedAtStartOnlyShowsTheError) {
    host.portOpen = false;
    host.messageVisible = true;
    Run(Pattern(16));
    EXPECT_EQ(host.errors, (std::vector<std::string>{"No COM port open"}));
    EXPECT_TRUE(host.modes.empty()) << "nothing locked, speed unchanged";
    EXPECT_TRUE(host.messageVisible) << "lblMessage keeps its state";
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(host.ended, 0);
}

TEST_F(Upload, NoFileChosenHidesTheMessageAndShowsTheError) {
    host.messageVisible = true;
    host.engine.Start();
    EXPECT_EQ(host.errors, (std::vector<std::string>{"No HEX file loaded"}));
    EXPECT_FALSE(host.messageVisible);
    EXPECT_TRUE(host.modes.empty());
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(Upload, MissingFileAtStartNeverReachesTheController) {
    // An earlier load left an image behind; it must not be programmed.
    Run(Pattern(0x300));
    ExpectComplete();
    const int erases = host.boot.Erases;
    host.sent.clear();
    host.modes.clear();
    const std::string path = file_->path;
    file_.reset(); // the file is gone when Start is pressed again
    bool prompted = false;
    host.onWait = [&] { prompted |= host.engine.UploadState == AwaitPrompt; };
    RunAgain();
    EXPECT_FALSE(prompted);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(host.boot.Erases, erases);
    EXPECT_EQ(host.modes, (std::vector<bool>{true, false}));
    EXPECT_TRUE(host.errors.empty());
    ExpectFailure("File not found: " + path);
    EXPECT_EQ(host.ended, 2);
}

TEST_F(Upload, DamagedFileAtStartNeverReachesTheController) {
    file_ = std::make_unique<TempFile>(":0100000012ED\r\n:0100010034CB\r\n:00000001FF\r\n");
    host.engine.ChooseFile(file_->path);
    host.engine.Start();
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(host.boot.Erases, 0);
    EXPECT_EQ(host.modes, (std::vector<bool>{true, false}));
    const std::string name = fs::path(file_->path).filename().string();
    ExpectFailure(name + " line 2: bad checksum (record has CB, computed CA)");
}

TEST_F(Upload, PromptDuringTheFileLoadIsNotSeen) {
    host.promptAfterTicks = -1;
    bool once = false;
    host.onPump = [&] {
        if (!once && host.engine.UploadState == Idle && !host.modes.empty()) {
            once = true;
            host.Receive({'@'}); // the operator was quick; the main window gets the byte
        }
    };
    Run(Pattern(0x40));
    EXPECT_TRUE(once);
    EXPECT_EQ(host.lineParser, (Bytes{'@'}));
    EXPECT_EQ(host.ticks, 201);
    EXPECT_TRUE(host.sent.empty());
    ExpectFailure(texts::kNoPrompt);
}

// --- the prompt wait ---

TEST_F(Upload, PromptTimeoutAfter201Ticks) {
    host.promptAfterTicks = -1;
    Run(Pattern(0x40));
    EXPECT_EQ(host.ticks, 201);
    EXPECT_EQ(host.engine.TickCount, 201);
    EXPECT_TRUE(host.sent.empty()) << "nothing is sent before the prompt";
    EXPECT_EQ(host.modes, (std::vector<bool>{true, false}));
    ExpectFailure("Failed to enter program mode");
}

TEST_F(Upload, PromptArrivingOnTick200IsTaken) {
    host.promptAfterTicks = 200;
    Run(Pattern(0x40));
    ExpectComplete();
}

TEST_F(Upload, PromptWaitShowsTheRedBarFilling) {
    host.promptAfterTicks = 5;
    std::vector<int> promptValues;
    host.onWait = [&] {
        if (host.engine.UploadState == AwaitPrompt) {
            EXPECT_EQ(host.caption, "Waiting for button press");
            EXPECT_EQ(host.maximum, 200);
            EXPECT_EQ(host.barColour, colours::kPromptBar);
            EXPECT_TRUE(host.progressVisible);
            EXPECT_EQ(host.messageText, "Press Program button on PX-2 to start upload");
            EXPECT_EQ(host.messageColour, colours::kProgress);
            EXPECT_TRUE(host.messageVisible);
            EXPECT_FALSE(host.groupEnabled);
            EXPECT_TRUE(host.cancelVisible);
            EXPECT_EQ(host.modes, (std::vector<bool>{true}));
        }
    };
    Run(Pattern(0x40));
    for (const auto& [cap, v] : host.values)
        if (cap == "Waiting for button press")
            promptValues.push_back(v);
    // one value per pass; the final 0 is the write phase's reset, made before its caption
    EXPECT_EQ(promptValues, (std::vector<int>{1, 2, 3, 4, 5, 5, 0}));
    ExpectComplete();
}

TEST_F(Upload, JunkBeforeThePromptAndCrAfterItAreHarmless) {
    host.promptChunk = B("\x01garbage\r@\rmore");
    Run(Pattern(0x100));
    ExpectComplete();
    EXPECT_TRUE(host.boot.Flash == host.engine.Image.FirmwareImage);
}

// --- whole uploads ---

TEST_F(Upload, OnePageAtExtent0100) {
    Run(Pattern(0x100));
    EXPECT_EQ(host.engine.Image.ImageExtent, 0x100);
    EXPECT_EQ(host.engine.Image.PageCount, 2);
    EXPECT_EQ(host.sent, ExpectedCommands(host.engine.Image.FirmwareImage, 0x100));
    EXPECT_EQ(host.CountSent('m'), 1);
    EXPECT_EQ(host.CountSent('R'), 128);
    std::vector<std::string> pageTexts;
    for (const auto& t : host.texts)
        if (t.rfind("Writing page", 0) == 0 || t.rfind("Reading page", 0) == 0)
            pageTexts.push_back(t);
    EXPECT_EQ(pageTexts, (std::vector<std::string>{"Writing page 0 of 2", "Reading page 0 of 2"}));
    EXPECT_TRUE(host.boot.Flash == host.engine.Image.FirmwareImage);
    ExpectComplete();
    EXPECT_EQ(host.ended, 1);
}

TEST_F(Upload, TwoPagesAtExtent0101) {
    Run(Pattern(0x101));
    EXPECT_EQ(host.engine.Image.PageCount, 2);
    EXPECT_EQ(host.sent, ExpectedCommands(host.engine.Image.FirmwareImage, 0x101));
    // the second page is written at word 0x80
    const long m2 = [&] {
        long last = -1;
        for (std::size_t i = 0; i < host.sent.size(); ++i)
            if (host.sent[i] == B("m"))
                last = static_cast<long>(i);
        return last;
    }();
    EXPECT_EQ(host.sent[m2 - 1], Page(0x00, 0x80));
    std::vector<std::string> writes;
    for (const auto& t : host.texts)
        if (t.rfind("Writing page", 0) == 0)
            writes.push_back(t);
    EXPECT_EQ(writes, (std::vector<std::string>{"Writing page 0 of 2", "Writing page 1 of 2"}));
    EXPECT_EQ(host.engine.Image.FirmwareImage[0x101], 0xFF) << "filler beyond the extent";
    EXPECT_TRUE(host.boot.Flash == host.engine.Image.FirmwareImage);
    ExpectComplete();
}

TEST_F(Upload, EmptyImageStillEntersAndLeavesTheBootLoader) {
    Run({});
    EXPECT_EQ(host.engine.Image.ImageExtent, 0);
    EXPECT_EQ(host.sent, (std::vector<Bytes>{B("P"), B("e"), B("L"), Page(0, 0), B("E")}));
    EXPECT_EQ(host.maximum, 0);
    ExpectComplete();
}

TEST_F(Upload, FullImageEndsTheReadBackAfterThePageAtFF00) {
    Run(Pattern(0x10000, 7));
    EXPECT_EQ(host.engine.Image.ImageExtent, 0xFFFF);
    EXPECT_EQ(host.engine.Image.PageCount, 256);
    EXPECT_EQ(host.CountSent('m'), 256);
    EXPECT_EQ(host.CountSent('R'), 256 * 128);
    EXPECT_EQ(host.texts[host.texts.size() - 3], "Reading page 255 of 256");
    EXPECT_EQ(host.engine.ReadPos, 0) << "wrapped after the last page";
    EXPECT_TRUE(host.engine.ReadBack == host.engine.Image.FirmwareImage);
    EXPECT_TRUE(host.boot.Flash == host.engine.Image.FirmwareImage);
    ExpectComplete();
}

TEST_F(Upload, StatesAlongTheWay) {
    Run(Pattern(0x100));
    ASSERT_EQ(host.sent.size(), host.stateAtSend.size());
    for (std::size_t i = 0; i < host.sent.size(); ++i) {
        const std::uint8_t c = host.sent[i][0];
        const bool readBack = static_cast<long>(i) > host.FirstSent('L');
        if (c == 'E')
            EXPECT_EQ(host.stateAtSend[i], WordReceived);
        else if (readBack)
            EXPECT_EQ(host.stateAtSend[i], AwaitWord) << i;
        else
            EXPECT_EQ(host.stateAtSend[i], Programming) << i;
    }
}

TEST_F(Upload, PhasesShowTheirCaptionsBarsAndTexts) {
    std::vector<std::string> seen;
    host.onWait = [&] {
        const std::string& cap = host.caption;
        if (cap == "Writing data") {
            EXPECT_EQ(host.maximum, 2);
            EXPECT_EQ(host.barColour, colours::kWriteBar);
            EXPECT_EQ(host.messageColour, colours::kProgress);
        } else if (cap == "Reading back data") {
            EXPECT_EQ(host.maximum, 2);
            EXPECT_EQ(host.messageText, "Reading page 0 of 2");
        }
        if (seen.empty() || seen.back() != cap)
            seen.push_back(cap);
    };
    Run(Pattern(0x100));
    EXPECT_EQ(host.captions, (std::vector<std::string>{"Waiting for button press", "Writing data",
                                                       "Reading back data", "Verifying data"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"Waiting for button press", "Writing data",
                                              "Reading back data"}));
    // texts in order, page texts included
    EXPECT_EQ(host.texts, (std::vector<std::string>{"Press Program button on PX-2 to start upload",
                                                    "Initializing...", "Erasing flash",
                                                    "Writing page 0 of 2", "Reading page 0 of 2",
                                                    "Verifying data...", "Update complete"}));
    // write bar: 0, 0, then pages written
    std::vector<int> writeValues;
    for (const auto& [cap, v] : host.values)
        if (cap == "Writing data")
            writeValues.push_back(v);
    // 0 on entering the phase, 0 before the first page, 1 after it; the last 0 is the
    // read-back's reset, made before its caption is set
    EXPECT_EQ(writeValues, (std::vector<int>{0, 1, 0}));
}

TEST_F(Upload, VerificationSetsEveryValueButPumpsEvery51stByte) {
    long pumpsBefore = 0;
    bool counting = false;
    host.onPump = [&] {
        if (!counting && host.messageText == "Verifying data...") {
            counting = true;
            pumpsBefore = host.pumps - 1;
        }
    };
    Run(Pattern(0x100));
    std::vector<int> verify;
    for (const auto& [cap, v] : host.values)
        if (cap == "Verifying data")
            verify.push_back(v);
    // after the caption: 0..0x100 one by one, then the final reset to 0 by EndUpload
    ASSERT_EQ(verify.size(), 0x101u + 1);
    for (int i = 0; i <= 0x100; ++i)
        ASSERT_EQ(verify[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(verify.back(), 0);
    // one pass to paint "Verifying data...", then before bytes 50, 101, 152, 203 and 254
    EXPECT_EQ(host.pumps - pumpsBefore, 1 + 5);
}

TEST_F(Upload, ReadReplyWithCarriageReturnAsData) {
    std::vector<std::uint8_t> data = Pattern(0x100);
    data[0] = 0x0D; // low byte of word 0: second byte of its reply
    data[1] = 0x0D; // high byte of word 0: first byte of its reply
    data[3] = 0x0D;
    Run(data);
    EXPECT_EQ(host.engine.ReadBack[0], 0x0D);
    EXPECT_EQ(host.engine.ReadBack[1], 0x0D);
    EXPECT_EQ(host.engine.ReadBack[3], 0x0D);
    ExpectComplete();
}

TEST_F(Upload, RepliesSplitAcrossChunksAreJoined) {
    host.boot.answer = [&](const Bytes& cmd) -> std::optional<Bytes> {
        if (cmd[0] != 'R')
            return std::nullopt;
        Bytes r = host.boot.Standard(cmd);
        host.pendingRx.push_back({r[0]}); // first byte now, second on the next pass
        return Bytes{r[1]};
    };
    Run(Pattern(0x100));
    ExpectComplete();
}

// --- failures ---

TEST_F(Upload, SingleByteReplyFailsTheReadAfter101Ticks) {
    long ticksAtR = -1;
    host.boot.answer = [&](const Bytes& cmd) -> std::optional<Bytes> {
        if (cmd[0] == 'R' && host.CountSent('R') == 5) {
            ticksAtR = host.ticks;
            return Bytes{0x42};
        }
        return std::nullopt;
    };
    Run(Pattern(0x100));
    EXPECT_EQ(host.ticks - ticksAtR, 101);
    EXPECT_EQ(host.CountSent('R'), 5) << "no retries";
    ExpectFailure("Read failed");
}

TEST_F(Upload, QuestionMarkInsteadOfAckFailsAfter76Ticks) {
    long ticksAtErase = -1;
    host.boot.answer = [&](const Bytes& cmd) -> std::optional<Bytes> {
        if (cmd[0] == 'e') {
            ticksAtErase = host.ticks;
            return B("?");
        }
        return std::nullopt;
    };
    Run(Pattern(0x100));
    EXPECT_EQ(host.ticks - ticksAtErase, 76);
    EXPECT_EQ(host.sent.back(), B("e")) << "nothing after the unanswered command";
    ExpectFailure("upload failed");
}

TEST_F(Upload, MissingAckInTheReadBackFails) {
    host.boot.answer = [&](const Bytes& cmd) -> std::optional<Bytes> {
        if (cmd == Page(0, 0) && host.FirstSent('L') >= 0)
            return Bytes{};
        return std::nullopt;
    };
    Run(Pattern(0x100));
    EXPECT_EQ(host.CountSent('R'), 0);
    ExpectFailure("upload failed");
}

TEST_F(Upload, MismatchIsReportedAtItsAddress) {
    host.boot.answer = [&](const Bytes& cmd) -> std::optional<Bytes> {
        if (cmd[0] == 'm') {
            Bytes r = host.boot.Standard(cmd);
            host.boot.Flash[0x01A3] ^= 0x01; // a weak cell
            host.boot.Flash[0x01F0] ^= 0x01;
            return r;
        }
        return std::nullopt;
    };
    Run(Pattern(0x200));
    ExpectFailure("Verification failed at 01A3");
}

TEST_F(Upload, MismatchJustPastTheExtentIsFound) {
    // The byte at ImageExtent is compared as well.
    host.boot.answer = [&](const Bytes& cmd) -> std::optional<Bytes> {
        if (cmd[0] == 'R' && host.CountSent('R') == 128) {
            Bytes r = host.boot.Standard(cmd);
            return Bytes{0x00, r[1]}; // high byte of the last word of page 0: address 0x00FF
        }
        return std::nullopt;
    };
    std::vector<std::uint8_t> data = Pattern(0xFF);
    Run(data);
    EXPECT_EQ(host.engine.Image.ImageExtent, 0xFF);
    ExpectFailure("Verification failed at 00FF");
}

TEST_F(Upload, WriteErrorMeansThePortClosed) {
    host.sendFault = [](const Bytes&, long index) {
        return index == 10 ? SendResult::Error : SendResult::Written;
    };
    Run(Pattern(0x100));
    EXPECT_EQ(host.sent.size(), 11u);
    ExpectFailure("Com Port closed");
}

TEST_F(Upload, WriteErrorOnTheFirstCommand) {
    host.sendFault = [](const Bytes&, long) { return SendResult::Error; };
    Run(Pattern(0x100));
    EXPECT_EQ(host.sent.size(), 1u);
    ExpectFailure("Com Port closed");
}

TEST_F(Upload, WriteErrorInTheReadBackFailsTheUpload) {
    host.sendFault = [&](const Bytes& b, long) {
        return b[0] == 'R' && host.CountSent('R') == 3 ? SendResult::Error : SendResult::Written;
    };
    Run(Pattern(0x100));
    ExpectFailure("upload failed");
}

TEST_F(Upload, WriteErrorOnExitKeepsTheVerifyingText) {
    host.sendFault = [](const Bytes& b, long) {
        return b[0] == 'E' ? SendResult::Error : SendResult::Written;
    };
    Run(Pattern(0x100));
    EXPECT_EQ(host.messageText, "Verifying data...");
    EXPECT_EQ(host.messageColour, colours::kProgress);
    ExpectEndedCleanly();
}

TEST_F(Upload, PortClosingMidwayEndsInTheAckTimeout) {
    host.onWait = [&] {
        if (host.CountSent('c') == 3)
            host.portOpen = false;
    };
    Run(Pattern(0x100));
    EXPECT_EQ(host.CountSent('c'), 3);
    EXPECT_EQ(host.CountSent('C'), 3) << "the lost command is not retried";
    ExpectFailure("upload failed");
}

// --- again, and cancelled ---

TEST_F(Upload, SecondUploadStartsClean) {
    // The first upload fails in the middle of the read-back, leaving a byte in RxText,
    // ReadPos inside the image and ReadBack partly filled.
    host.boot.answer = [&](const Bytes& cmd) -> std::optional<Bytes> {
        if (cmd[0] == 'R' && host.CountSent('R') == 300)
            return Bytes{0x99};
        return std::nullopt;
    };
    Run(Pattern(0x300, 3));
    ExpectFailure("Read failed");
    EXPECT_FALSE(host.engine.RxText.empty());
    EXPECT_NE(host.engine.ReadPos, 0);

    // The file changes on disk and Start is pressed again without choosing it again.
    std::ofstream(file_->path, std::ios::binary) << HexText(Pattern(0x180, 9));
    host.boot.answer = nullptr;
    host.sent.clear();
    RunAgain();
    EXPECT_EQ(host.engine.Image.ImageExtent, 0x180);
    EXPECT_EQ(host.engine.ReadBack[0x200], 0xFF) << "ReadBack refilled";
    EXPECT_TRUE(host.engine.ReadBack == host.engine.Image.FirmwareImage);
    EXPECT_EQ(host.sent, ExpectedCommands(host.engine.Image.FirmwareImage, 0x180));
    ExpectComplete();
    EXPECT_EQ(host.ended, 2);
}

TEST_F(Upload, CancelBetweenCommandsLeavesTheBootLoaderRunning) {
    host.onWait = [&] {
        if (host.CountSent('c') == 10)
            host.engine.RequestCancel();
    };
    Run(Pattern(0x200));
    EXPECT_EQ(host.CountSent('c'), 10);
    EXPECT_EQ(host.CountSent('C'), 9) << "the command in flight finished its wait, no more";
    EXPECT_EQ(host.sent.back(), (Bytes{'c', host.engine.Image.FirmwareImage[18]}));
    EXPECT_FALSE(host.boot.Exited);
    ExpectFailure("Upload cancelled: the controller stays in its boot loader until a new upload");
    EXPECT_FALSE(host.engine.CancelPending());
}

TEST_F(Upload, CancelDuringTheReadBack) {
    host.onWait = [&] {
        if (host.CountSent('R') == 100)
            host.engine.RequestCancel();
    };
    Run(Pattern(0x200));
    EXPECT_EQ(host.CountSent('R'), 100);
    ExpectFailure("Upload cancelled: the controller stays in its boot loader until a new upload");
}

TEST_F(Upload, CancelDuringThePromptWait) {
    host.promptAfterTicks = -1;
    host.onWait = [&] {
        if (host.ticks == 20)
            host.engine.RequestCancel();
    };
    Run(Pattern(0x100));
    EXPECT_TRUE(host.sent.empty());
    ExpectFailure("Upload cancelled");
}

TEST_F(Upload, CancelWhileIdleIsIgnoredAndTheNextUploadRuns) {
    host.engine.RequestCancel();
    EXPECT_FALSE(host.engine.CancelPending());
    Run(Pattern(0x100));
    ExpectComplete();
}

TEST_F(Upload, CancelIsNoLongerOfferedOnceTheReadBackIsDone) {
    host.onPump = [&] {
        if (host.caption == "Verifying data")
            host.engine.RequestCancel();
    };
    Run(Pattern(0x100));
    ExpectComplete();
}

TEST_F(Upload, PromptRepliesNeedNoTicks) {
    // Each wait tests its condition before it waits again, so replies that arrive at once
    // carry the whole dialogue: the only ticks are the two before the prompt, and every
    // other pass delivered a reply.
    Run(Pattern(0x100));
    ExpectComplete();
    EXPECT_EQ(host.ticks, 2);
    EXPECT_EQ(host.waits, host.ticks + 1 + static_cast<long>(host.sent.size()) - 1);
}

TEST(Colours, NamedAsHashRrggbb) {
    EXPECT_EQ(RgbName(colours::kProgress), "#FFFF00");
    EXPECT_EQ(RgbName(colours::kWriteBar), "#008000");
    EXPECT_EQ(RgbName(colours::kInitialBar), "#66A3E2");
}
