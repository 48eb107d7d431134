#include "UploadEngine.h"

#include "FakeBootLoader.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <unistd.h>
#include <utility>

using namespace tq6;
using namespace tq6::testing;
namespace fs = std::filesystem;

namespace {

Bytes B(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

std::string Hex(unsigned value, int digits) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return buf;
}

// The main window, its event loop and the operator, reduced to what the dialogue reports to
// them. waitForEvents() delivers the next received chunk if there is one, otherwise one timer
// tick: time advances only through UploaderTick(), never by sleeping. The host knows only what
// reaches it through UploadHost: the messages and their kinds, the phases and their progress,
// the commands on the wire and the boot loader's answers.
class FakeHost : public UploadHost {
public:
    FakeHost() : engine(*this) {}

    UploadEngine engine;
    FakeBootLoader boot;

    // --- scripting ---
    bool portOpen = true;
    bool speedFixed = false; // a line whose speed the tool cannot set
    // Ticks the operator lets pass after being asked to press Program before pressing it;
    // -1: never.
    int promptAfterTicks = 2;
    Bytes promptChunk{'@'}; // what arrives when Program is pressed
    // Chunks that arrive once the host has delivered that many ticks in all.
    std::map<long, std::vector<Bytes>> atTick;
    std::function<SendResult(const Bytes&, long index)> sendFault; // Written: no fault
    std::function<void()> onPump;
    std::function<void()> onWait;
    long maxSends = 200000; // a runaway loop fails the test instead of hanging it

    // --- record ---
    std::vector<Bytes> sent;
    std::vector<Bytes> replies;     // the boot loader's answer to each command sent
    std::vector<Bytes> heardBefore; // what reached the dialogue since the previous command
    std::vector<long> ticksAtSend;  // ticks delivered in all when each command went out
    std::deque<Bytes> pendingRx;
    Bytes heard;      // reached the dialogue since the last command
    Bytes lineParser; // bytes that reached the main window's own parser
    long ticks = 0, waits = 0, pumps = 0;
    bool askedToPress = false; // "Press Program ..." is shown and the operator has not yet
    long ticksSinceAsked = 0;
    std::vector<std::string> errors;
    std::vector<std::string> logs;
    std::vector<LogLevel> logLevels; // one per line of `logs`
    std::vector<bool> modes;
    std::vector<std::string> texts; // every message and page count, in order
    std::vector<long> ticksAtText;  // ticks delivered when each text came
    std::string messageText;
    MessageKind messageKind = MessageKind::Progress;
    bool messageOut = false; // a message was shown and not cleared since
    int cleared = 0;
    std::vector<UploadPhase> phases;                    // every phase entered, in order
    std::vector<std::pair<UploadPhase, int>> values;    // (phase, value) per progress report
    std::vector<std::pair<UploadPhase, int>> completed; // (phase, total) per phase completed
    std::optional<UploadPhase> phase;
    int maximum = -1, value = -1;
    bool cancelOffered = false;
    int ended = 0;

    // The main window's receive handler: the dialogue gets the bytes only while an upload runs.
    void Receive(const Bytes& chunk) {
        if (engine.UploadActive()) {
            heard.insert(heard.end(), chunk.begin(), chunk.end());
            engine.ReceiveBytes(chunk);
        } else {
            lineParser.insert(lineParser.end(), chunk.begin(), chunk.end());
        }
    }

    bool portIsOpen() override { return portOpen; }
    bool lineCanChangeSpeed() override { return !speedFixed; }
    std::string fixedSpeedReason() override { return "this line's speed is fixed"; }
    SendResult sendRaw(const Bytes& bytes) override {
        if (static_cast<long>(sent.size()) >= maxSends)
            throw std::runtime_error("runaway upload");
        sent.push_back(bytes);
        heardBefore.push_back(std::exchange(heard, {}));
        ticksAtSend.push_back(ticks);
        replies.emplace_back();
        if (sendFault) {
            const SendResult r = sendFault(bytes, static_cast<long>(sent.size()) - 1);
            if (r != SendResult::Written)
                return r;
        }
        if (!portOpen)
            return SendResult::NotOpen;
        Bytes reply = boot.Handle(bytes);
        replies.back() = reply;
        if (!reply.empty())
            pendingRx.push_back(std::move(reply));
        return SendResult::Written;
    }
    void setUploadMode(bool on) override { modes.push_back(on); }
    void waitForEvents() override {
        ++waits;
        if (onWait)
            onWait();
        if (askedToPress && promptAfterTicks >= 0 && ticksSinceAsked == promptAfterTicks) {
            askedToPress = false; // pressed once
            pendingRx.push_back(promptChunk);
        }
        if (const auto due = atTick.find(ticks); due != atTick.end()) {
            for (Bytes& chunk : due->second)
                pendingRx.push_back(std::move(chunk));
            atTick.erase(due);
        }
        if (!pendingRx.empty()) {
            Bytes chunk = std::move(pendingRx.front());
            pendingRx.pop_front();
            Receive(chunk);
            return;
        }
        ++ticks;
        if (askedToPress)
            ++ticksSinceAsked;
        engine.UploaderTick();
    }
    void processPendingEvents() override {
        ++pumps;
        if (onPump)
            onPump();
    }
    void showUploadError(const std::string& text) override { errors.push_back(text); }
    void clearMessage() override {
        messageOut = false;
        ++cleared;
    }
    void showMessage(const std::string& text, MessageKind kind) override {
        Text(text);
        messageKind = kind;
        messageOut = true;
    }
    void setMessageKind(MessageKind kind) override { messageKind = kind; }
    void showPageCount(const std::string& text) override { Text(text); }
    void enterPhase(UploadPhase p, int m) override {
        phase = p;
        phases.push_back(p);
        maximum = m;
    }
    void phaseProgress(UploadPhase p, int v, int) override {
        value = v;
        values.emplace_back(p, v);
    }
    void progressComplete(int total) override {
        ASSERT_TRUE(phase.has_value()) << "a phase completes only once entered";
        completed.emplace_back(*phase, total);
    }
    void offerCancel(bool offered) override { cancelOffered = offered; }
    void logLine(const std::string& line, LogLevel level) override {
        logs.push_back(line);
        logLevels.push_back(level);
    }
    void uploadEnded() override { ++ended; }

    // The message's text or a page count.
    void Text(const std::string& text) {
        messageText = text;
        texts.push_back(text);
        ticksAtText.push_back(ticks);
        askedToPress = text == texts::kPressProgram;
        ticksSinceAsked = 0;
    }
    // The values reported in `p`, in order.
    std::vector<int> ValuesIn(UploadPhase p) const {
        std::vector<int> v;
        for (const auto& [in, value] : values)
            if (in == p)
                v.push_back(value);
        return v;
    }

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
    // Index of the n-th (1-based) command starting with `command`.
    long NthSent(std::uint8_t command, long n) const {
        for (std::size_t i = 0; i < sent.size(); ++i)
            if (!sent[i].empty() && sent[i][0] == command && --n == 0)
                return static_cast<long>(i);
        return -1;
    }
    // Ticks delivered between the last time `from` was shown and the text shown after it.
    long TicksShowing(const std::string& from) const {
        for (std::size_t i = texts.size(); i-- > 0;)
            if (texts[i] == from && i + 1 < texts.size())
                return ticksAtText[i + 1] - ticksAtText[i];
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

const std::string kStaysInBootLoader = "; the controller stays in its boot loader";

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
        EXPECT_FALSE(host.engine.UploadActive());
        ASSERT_FALSE(host.modes.empty());
        EXPECT_FALSE(host.modes.back()) << "back at normal speed";
        EXPECT_EQ(host.value, 0) << "the progress is back at 0";
        EXPECT_TRUE(host.messageOut) << "the last message stays";
        EXPECT_FALSE(host.cancelOffered);
        // Bytes from the line belong to the main window's parser again.
        const std::size_t parsed = host.lineParser.size();
        host.Receive({'#'});
        EXPECT_EQ(host.lineParser.size(), parsed + 1);
    }
    void ExpectFailure(const std::string& text) {
        EXPECT_EQ(host.messageText, text);
        EXPECT_EQ(host.messageKind, MessageKind::Failure);
        EXPECT_EQ(host.CountSent('E'), 0) << "no exit command after a failure";
        ExpectEndedCleanly();
    }
    void ExpectComplete() {
        EXPECT_EQ(host.messageText, texts::kComplete);
        EXPECT_EQ(host.messageKind, MessageKind::Success);
        ExpectEndedCleanly();
        EXPECT_TRUE(host.boot.Exited);
        ASSERT_FALSE(host.logs.empty());
        EXPECT_EQ(host.logs.back().rfind("Firmware update complete: ", 0), 0u) << host.logs.back();
    }
    void ExpectLastLog(const std::string& line) {
        ASSERT_FALSE(host.logs.empty());
        EXPECT_EQ(host.logs.back(), line);
    }
    const FlashImage& Image() const { return host.engine.Image().FirmwareImage; }
    // The boot loader holds exactly the file's image.
    bool FlashHoldsTheImage() const { return host.boot.Flash == Image(); }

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

TEST_F(Upload, PromptSwitchesToProgrammingAndCrEndsTheChunk) {
    host.promptAfterTicks = -1;
    host.atTick[3].push_back(B("xy"));       // line noise while the operator reaches for Program
    host.atTick[10].push_back(B("@\rzz\r")); // the prompt, a CR and noise after it
    Run(Pattern(0x100));
    ASSERT_FALSE(host.sent.empty());
    EXPECT_EQ(host.ticksAtSend[0], 10) << "bytes before the prompt do not start programming";
    EXPECT_EQ(host.sent[0], B("P"));
    EXPECT_EQ(host.heardBefore[0], B("xy@\rzz\r"));
    EXPECT_EQ(host.TicksShowing(texts::kPressProgram), 10);
    EXPECT_TRUE(FlashHoldsTheImage()) << "nothing after the CR disturbed the dialogue";
    ExpectComplete();
}

TEST_F(Upload, CrInThePromptChunkDoesNotAcknowledgeTheFirstCommand) {
    host.promptChunk = B("@\r");
    host.boot.answer = [](const Bytes& cmd) -> std::optional<Bytes> {
        if (cmd[0] == 'P')
            return Bytes{};
        return std::nullopt;
    };
    Run(Pattern(0x100));
    EXPECT_EQ(host.sent, (std::vector<Bytes>{B("P")}));
    ExpectFailure("upload failed");
    ExpectLastLog("Upload failed: no acknowledgement for enter programming mode at word 0x0000 "
                  "after 3.8 s");
}

TEST_F(Upload, CrAcknowledgesWhileProgramming) {
    // The boot loader answers "?" first and its CR only five ticks later.
    host.boot.answer = [&](const Bytes& cmd) -> std::optional<Bytes> {
        if (cmd[0] != 'P')
            return std::nullopt;
        host.atTick[host.ticks + 5].push_back(B("\r"));
        return B("?");
    };
    Run(Pattern(0x100));
    ASSERT_GE(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[1], B("e"));
    EXPECT_EQ(host.ticksAtSend[1] - host.ticksAtSend[0], 5) << "\"?\" is no acknowledgement";
    EXPECT_EQ(host.heardBefore[1], B("?\r"));
    EXPECT_TRUE(FlashHoldsTheImage());
    ExpectComplete();
}

TEST_F(Upload, ReadReplyIsStoredLowByteFirst) {
    std::vector<std::uint8_t> data = Pattern(0x100);
    data[0x10] = 0x34; // word 8: low byte
    data[0x11] = 0x12; // high byte, sent first
    // The reply to the ninth read (word 8) comes in two chunks, three ticks apart.
    host.boot.answer = [&](const Bytes& cmd) -> std::optional<Bytes> {
        if (cmd[0] != 'R' || host.CountSent('R') != 9)
            return std::nullopt;
        const Bytes r = host.boot.Standard(cmd);
        host.atTick[host.ticks + 3].push_back({r[1]});
        return Bytes{r[0]};
    };
    Run(data);
    EXPECT_EQ(host.replies[static_cast<std::size_t>(host.NthSent('R', 9))], (Bytes{0x12}));
    const auto tenth = static_cast<std::size_t>(host.NthSent('R', 10));
    const auto ninth = static_cast<std::size_t>(host.NthSent('R', 9));
    EXPECT_EQ(host.ticksAtSend[tenth] - host.ticksAtSend[ninth], 3)
        << "one byte is half a word: the next read waits for the second";
    EXPECT_EQ(host.heardBefore[tenth], (Bytes{0x12, 0x34}));
    ExpectComplete(); // the verification found 0x34 at 0x10 and 0x12 at 0x11
}

TEST_F(Upload, ReadReplyLowByteFirstFailsAtTheLowByte) {
    std::vector<std::uint8_t> data = Pattern(0x100);
    data[0x10] = 0x34;
    data[0x11] = 0x12;
    host.boot.answer = [&](const Bytes& cmd) -> std::optional<Bytes> {
        if (cmd[0] == 'R' && host.CountSent('R') == 9) {
            host.boot.Standard(cmd);
            return Bytes{0x34, 0x12}; // the wrong way round
        }
        return std::nullopt;
    };
    Run(data);
    ExpectFailure("Verification failed at 0010");
    ExpectLastLog("Verification failed: byte 0x0010 reads back 0x12, the file has 0x34");
}

TEST_F(Upload, CarriageReturnIsDataInAReadReply) {
    std::vector<std::uint8_t> data = Pattern(0x100);
    data[0] = 0x0D;
    data[1] = 0x0D;
    Run(data);
    const auto second = static_cast<std::size_t>(host.NthSent('R', 2));
    EXPECT_EQ(host.replies[second - 1], (Bytes{0x0D, 0x0D}));
    EXPECT_EQ(host.heardBefore[second], (Bytes{0x0D, 0x0D}))
        << "the first CR neither ended the chunk nor the word";
    EXPECT_EQ(host.CountSent('R'), 128);
    ExpectComplete();
}

TEST_F(Upload, BytesAfterTheWordGatherUntilTheNextRead) {
    std::vector<std::uint8_t> data = Pattern(0x100);
    data[2] = 0x22; // word 1: low byte
    data[3] = 0x22; // high byte
    // One byte too many after word 0: it becomes the first (high) byte of word 1.
    host.boot.answer = [&](const Bytes& cmd) -> std::optional<Bytes> {
        if (cmd[0] != 'R' || host.CountSent('R') != 1)
            return std::nullopt;
        Bytes r = host.boot.Standard(cmd);
        r.push_back(0x33);
        return r;
    };
    Run(data);
    const auto second = static_cast<std::size_t>(host.NthSent('R', 2));
    EXPECT_EQ(host.ticksAtSend[second], host.ticksAtSend[second - 1])
        << "two bytes make a word; the third does not hold up the next read";
    EXPECT_EQ(host.heardBefore[second].size(), 3u);
    EXPECT_EQ(host.CountSent('R'), 128);
    ExpectFailure("Verification failed at 0003");
    ExpectLastLog("Verification failed: byte 0x0003 reads back 0x33, the file has 0x22");
}

TEST_F(Upload, ReadPosWrapsInSixteenBits) {
    // The last word of the flash lands at 0xFFFE and 0xFFFF, and the read-back ends there.
    std::vector<std::uint8_t> data = Pattern(0x10000, 7);
    data[0xFFFE] = 0xCD;
    data[0xFFFF] = 0x12;
    long reads = 0; // counted here: counting the whole record per command takes minutes
    host.boot.answer = [&](const Bytes& cmd) -> std::optional<Bytes> {
        if (cmd[0] == 'R' && ++reads == 256 * 128) {
            host.boot.Standard(cmd);
            return Bytes{0xAB, 0xCD};
        }
        return std::nullopt;
    };
    Run(data);
    EXPECT_EQ(host.CountSent('R'), 256 * 128);
    ExpectFailure("Verification failed at FFFF");
    ExpectLastLog("Verification failed: byte 0xFFFF reads back 0xAB, the file has 0x12");
}

TEST_F(Upload, UploaderTickCountsInEveryWait) {
    // Ticks while idle do not shorten the next wait: each wait counts from its start.
    for (int i = 0; i < 150; ++i)
        host.engine.UploaderTick();
    host.promptAfterTicks = -1;
    Run(Pattern(0x100));
    EXPECT_EQ(host.TicksShowing(texts::kPressProgram), 201);
    ExpectFailure(texts::kNoPrompt);

    // Ticks count while the boot loader is programming and while a word is read; the log
    // reports the time they stand for.
    host.promptAfterTicks = 2;
    host.boot.answer = [](const Bytes& cmd) -> std::optional<Bytes> {
        if (cmd[0] == 'm')
            return Bytes{};
        return std::nullopt;
    };
    RunAgain();
    ExpectLastLog("Upload failed: no acknowledgement for write page at word 0x0000 after 3.8 s");
    host.boot.answer = [](const Bytes& cmd) -> std::optional<Bytes> {
        if (cmd[0] == 'R')
            return Bytes{};
        return std::nullopt;
    };
    RunAgain();
    ExpectLastLog("Read failed: no reply to read word at word 0x0000 after 5.1 s");
}

// --- the checks at Start ---

TEST_F(Upload, PortClosedAtStartOnlyShowsTheError) {
    host.portOpen = false;
    Run(Pattern(16));
    EXPECT_EQ(host.errors, (std::vector<std::string>{"No COM port open"}));
    EXPECT_TRUE(host.modes.empty()) << "nothing locked, speed unchanged";
    EXPECT_EQ(host.cleared, 0) << "the last upload's message still applies";
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(host.ended, 0);
}

TEST_F(Upload, NoFileChosenClearsTheMessageAndShowsTheError) {
    host.engine.Start();
    EXPECT_EQ(host.errors, (std::vector<std::string>{"No HEX file loaded"}));
    EXPECT_EQ(host.cleared, 1);
    EXPECT_TRUE(host.texts.empty());
    EXPECT_TRUE(host.modes.empty());
    EXPECT_TRUE(host.sent.empty());
}

// Known from the kind of line alone: refused with the line's own reason, before the port is
// even looked at, and nothing is locked, cleared or sent.
TEST_F(Upload, LineWithFixedSpeedIsRefusedWithTheLinesReason) {
    host.speedFixed = true;
    host.portOpen = false;
    file_ = std::make_unique<TempFile>(HexText(Pattern(0x100)));
    host.engine.ChooseFile(file_->path);
    const UploadResult result = host.engine.Start();
    EXPECT_EQ(result.ending, UploadEnding::LineCannotChangeSpeed);
    EXPECT_EQ(result.text, "this line's speed is fixed");
    EXPECT_FALSE(result.inBootLoader);
    EXPECT_EQ(host.errors, (std::vector<std::string>{"this line's speed is fixed"}));
    EXPECT_EQ(host.cleared, 0);
    EXPECT_TRUE(host.modes.empty());
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(host.ended, 0);
    ASSERT_TRUE(host.engine.LastResult().has_value());
    EXPECT_EQ(host.engine.LastResult()->ending, UploadEnding::LineCannotChangeSpeed);
}

TEST_F(Upload, MissingFileAtStartNeverReachesTheController) {
    // An earlier load left an image behind; it must not be programmed.
    Run(Pattern(0x300));
    ExpectComplete();
    const int erases = host.boot.Erases;
    host.sent.clear();
    host.modes.clear();
    host.texts.clear();
    host.phases.clear();
    host.logs.clear();
    const std::string path = file_->path;
    file_.reset(); // the file is gone when Start is pressed again
    RunAgain();
    EXPECT_EQ(std::count(host.texts.begin(), host.texts.end(), texts::kPressProgram), 0)
        << "the operator is never asked to press Program";
    EXPECT_TRUE(host.phases.empty());
    EXPECT_EQ(host.logs, (std::vector<std::string>{"Upload not started: File not found: " + path}));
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
    EXPECT_EQ(host.logs, (std::vector<std::string>{"Upload not started: " + name +
                                                   " line 2: bad checksum (record has CB, "
                                                   "computed CA)"}));
    ExpectFailure(name + " line 2: bad checksum (record has CB, computed CA)");
}

TEST_F(Upload, PromptDuringTheFileLoadIsNotSeen) {
    host.promptAfterTicks = -1;
    bool once = false;
    host.onPump = [&] {
        // Locked for the upload, but nothing shown yet: the file is being read.
        if (!once && !host.modes.empty() && host.modes.back() && host.texts.empty()) {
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
    EXPECT_EQ(host.TicksShowing(texts::kPressProgram), 201)
        << "the failure is shown on the 201st tick of the wait";
    EXPECT_TRUE(host.sent.empty()) << "nothing is sent before the prompt";
    EXPECT_EQ(host.modes, (std::vector<bool>{true, false}));
    ExpectFailure("Failed to enter program mode");
    ASSERT_EQ(host.logs.size(), 2u);
    EXPECT_EQ(host.logs[0].rfind("Firmware upload of " + file_->path + ": ", 0), 0u);
    EXPECT_EQ(host.logs[1], "Upload failed: no prompt from the boot loader within 10 s; was "
                            "Program pressed?");
}

TEST_F(Upload, PromptArrivingOnTick200IsTaken) {
    host.promptAfterTicks = 200;
    Run(Pattern(0x40));
    EXPECT_EQ(host.ticksAtSend.at(0), 200);
    ExpectComplete();
}

TEST_F(Upload, PromptWaitReportsItsProgress) {
    host.promptAfterTicks = 5;
    bool checked = false;
    host.onWait = [&] {
        // Between the request to press Program and the first command on the wire
        if (host.messageText == texts::kPressProgram && host.sent.empty()) {
            checked = true;
            EXPECT_EQ(host.phase, UploadPhase::WaitingForPrompt);
            EXPECT_EQ(host.maximum, 200);
            EXPECT_EQ(host.messageText, "Press Program button on PX-2 to start upload");
            EXPECT_EQ(host.messageKind, MessageKind::Progress);
            EXPECT_TRUE(host.messageOut);
            EXPECT_TRUE(host.cancelOffered);
            EXPECT_EQ(host.modes, (std::vector<bool>{true}));
        }
    };
    Run(Pattern(0x40));
    EXPECT_TRUE(checked);
    // one value per pass; the final 0 is the write phase's reset, made before it is entered
    EXPECT_EQ(host.ValuesIn(UploadPhase::WaitingForPrompt),
              (std::vector<int>{1, 2, 3, 4, 5, 5, 0}));
    ExpectComplete();
}

TEST_F(Upload, JunkBeforeThePromptAndCrAfterItAreHarmless) {
    host.promptChunk = B("\x01garbage\r@\rmore");
    Run(Pattern(0x100));
    ExpectComplete();
    EXPECT_TRUE(FlashHoldsTheImage());
}

// --- whole uploads ---

TEST_F(Upload, OnePageAtExtent0100) {
    Run(Pattern(0x100));
    EXPECT_EQ(host.engine.Image().ImageExtent, 0x100);
    EXPECT_EQ(host.engine.Image().PageCount, 2);
    EXPECT_EQ(host.sent, ExpectedCommands(Image(), 0x100));
    EXPECT_EQ(host.CountSent('m'), 1);
    EXPECT_EQ(host.CountSent('R'), 128);
    std::vector<std::string> pageTexts;
    for (const auto& t : host.texts)
        if (t.rfind("Writing page", 0) == 0 || t.rfind("Reading page", 0) == 0)
            pageTexts.push_back(t);
    EXPECT_EQ(pageTexts, (std::vector<std::string>{"Writing page 0 of 2", "Reading page 0 of 2"}));
    EXPECT_TRUE(FlashHoldsTheImage());
    ExpectComplete();
    EXPECT_EQ(host.ended, 1);
}

TEST_F(Upload, TwoPagesAtExtent0101) {
    Run(Pattern(0x101));
    EXPECT_EQ(host.engine.Image().PageCount, 2);
    EXPECT_EQ(host.sent, ExpectedCommands(Image(), 0x101));
    // the second page is written at word 0x80
    const long m2 = [&] {
        long last = -1;
        for (std::size_t i = 0; i < host.sent.size(); ++i)
            if (host.sent[i] == B("m"))
                last = static_cast<long>(i);
        return last;
    }();
    EXPECT_EQ(host.sent[static_cast<std::size_t>(m2 - 1)], Page(0x00, 0x80));
    std::vector<std::string> writes;
    for (const auto& t : host.texts)
        if (t.rfind("Writing page", 0) == 0)
            writes.push_back(t);
    EXPECT_EQ(writes, (std::vector<std::string>{"Writing page 0 of 2", "Writing page 1 of 2"}));
    EXPECT_EQ(Image()[0x101], 0xFF) << "filler beyond the extent";
    EXPECT_TRUE(FlashHoldsTheImage());
    ExpectComplete();
    EXPECT_EQ(host.logs,
              (std::vector<std::string>{"Firmware upload of " + file_->path +
                                            ": 2 pages; waiting for the Program button",
                                        "Firmware update complete: 2 pages written and verified"}));
}

// A file without a byte of firmware would erase the whole flash and call that an update.
TEST_F(Upload, FileWithoutDataNeverReachesTheController) {
    Run({});
    EXPECT_TRUE(host.sent.empty());
    EXPECT_TRUE(host.errors.empty());
    const std::string name = fs::path(file_->path).filename().string();
    const std::string text = name + " holds no data records: there is no firmware in it to program";
    EXPECT_EQ(host.logs, (std::vector<std::string>{"Upload not started: " + text}));
    ExpectFailure(text);
}

TEST_F(Upload, FullImageEndsTheReadBackAfterThePageAtFF00) {
    Run(Pattern(0x10000, 7));
    EXPECT_EQ(host.engine.Image().ImageExtent, 0xFFFF);
    EXPECT_EQ(host.engine.Image().PageCount, 256);
    EXPECT_EQ(host.CountSent('m'), 256);
    // The read position wraps to 0 after the last page; the page count ends the read-back.
    EXPECT_EQ(host.CountSent('R'), 256 * 128);
    EXPECT_EQ(host.texts[host.texts.size() - 3], "Reading page 255 of 256");
    EXPECT_EQ(host.sent.back(), B("E"));
    EXPECT_TRUE(FlashHoldsTheImage());
    // The verification compared what was read back with the file, up to 0xFFFF.
    ExpectComplete();
    ExpectLastLog("Firmware update complete: 256 pages written and verified");
}

TEST_F(Upload, StatesAlongTheWay) {
    // Each command goes out once the answer to the one before is complete: the prompt before
    // the first, a CR while programming and for the read-back's set-address, a whole word
    // before each further read and before the exit.
    Run(Pattern(0x100));
    ASSERT_EQ(host.sent.size(), host.heardBefore.size());
    const long firstRead = host.FirstSent('R');
    ASSERT_GT(firstRead, 0);
    EXPECT_EQ(host.heardBefore[0], B("@"));
    for (std::size_t i = 1; i < host.sent.size(); ++i) {
        EXPECT_EQ(host.heardBefore[i], host.replies[i - 1]) << i;
        if (static_cast<long>(i) <= firstRead)
            EXPECT_EQ(host.heardBefore[i], B("\r")) << i;
        else
            EXPECT_EQ(host.heardBefore[i].size(), 2u) << i;
    }
    EXPECT_EQ(host.sent.back(), B("E"));
    ExpectComplete();
}

TEST_F(Upload, PhasesReportTheirProgressAndTexts) {
    std::vector<UploadPhase> seen;
    host.onWait = [&] {
        ASSERT_TRUE(host.phase.has_value());
        const UploadPhase phase = *host.phase;
        if (phase == UploadPhase::Writing) {
            EXPECT_EQ(host.maximum, 2);
            EXPECT_EQ(host.messageKind, MessageKind::Progress);
        } else if (phase == UploadPhase::ReadingBack) {
            EXPECT_EQ(host.maximum, 2);
            EXPECT_EQ(host.messageText, "Reading page 0 of 2");
            EXPECT_EQ(host.messageKind, MessageKind::Progress);
        }
        if (seen.empty() || seen.back() != phase)
            seen.push_back(phase);
    };
    Run(Pattern(0x100));
    using P = UploadPhase;
    EXPECT_EQ(host.phases,
              (std::vector<P>{P::WaitingForPrompt, P::Writing, P::ReadingBack, P::Verifying}));
    EXPECT_EQ(seen, (std::vector<P>{P::WaitingForPrompt, P::Writing, P::ReadingBack}));
    // texts in order, page texts included
    EXPECT_EQ(host.texts, (std::vector<std::string>{"Press Program button on PX-2 to start upload",
                                                    "Initializing...", "Erasing flash",
                                                    "Writing page 0 of 2", "Reading page 0 of 2",
                                                    "Verifying data...", "Update complete"}));
    // 0 before the first page, 1 after it; the last 0 is the read-back's reset, made before
    // it is entered
    EXPECT_EQ(host.ValuesIn(UploadPhase::Writing), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(host.ValuesIn(UploadPhase::ReadingBack), (std::vector<int>{0, 0}));
    // Each phase but the wait reaches its true total: one page written and read back, and
    // the bytes up to the extent compared.
    EXPECT_EQ(host.completed, (std::vector<std::pair<P, int>>{
                                  {P::Writing, 1}, {P::ReadingBack, 1}, {P::Verifying, 0x100}}));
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
    const std::vector<int> verify = host.ValuesIn(UploadPhase::Verifying);
    // once entered: 0..0x100 one by one, then the final reset to 0 by EndUpload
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
    const auto first = static_cast<std::size_t>(host.FirstSent('R'));
    EXPECT_EQ(host.replies[first], (Bytes{0x0D, 0x0D}));
    EXPECT_EQ(host.replies[first + 1][0], 0x0D);
    // The verification found the CRs at 0, 1 and 3.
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
    ExpectLastLog("Read failed: no reply to read word at word 0x0004 after 5.1 s");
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
    ExpectLastLog("Upload failed: no acknowledgement for chip erase at word 0x0000 after 3.8 s "
                  "(the boot loader answered \"?\")");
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
    ExpectLastLog("Upload failed: no acknowledgement for set address at word 0x0000 after 3.8 s");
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
    const std::uint8_t expected = Image()[0x01A3];
    ExpectLastLog("Verification failed: byte 0x01A3 reads back 0x" + Hex(expected ^ 0x01u, 2) +
                  ", the file has 0x" + Hex(expected, 2));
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
    EXPECT_EQ(host.engine.Image().ImageExtent, 0xFF);
    ExpectFailure("Verification failed at 00FF");
    ExpectLastLog("Verification failed: byte 0x00FF reads back 0x00, the file has 0xFF");
}

TEST_F(Upload, WriteErrorMeansThePortClosed) {
    host.sendFault = [](const Bytes&, long index) {
        return index == 10 ? SendResult::Error : SendResult::Written;
    };
    Run(Pattern(0x100));
    EXPECT_EQ(host.sent.size(), 11u);
    ExpectFailure("Com Port closed");
    // P, e, A, then c and C for words 0 to 3: the eleventh is word 3's high byte
    ExpectLastLog("Upload failed: the port refused load high byte at word 0x0003");
}

TEST_F(Upload, WriteErrorOnTheFirstCommand) {
    host.sendFault = [](const Bytes&, long) { return SendResult::Error; };
    Run(Pattern(0x100));
    EXPECT_EQ(host.sent.size(), 1u);
    ExpectFailure("Com Port closed");
    ExpectLastLog("Upload failed: the port refused enter programming mode at word 0x0000");
}

TEST_F(Upload, WriteErrorInTheReadBackFailsTheUpload) {
    host.sendFault = [&](const Bytes& b, long) {
        return b[0] == 'R' && host.CountSent('R') == 3 ? SendResult::Error : SendResult::Written;
    };
    Run(Pattern(0x100));
    ExpectFailure("upload failed");
    ExpectLastLog("Upload failed: the port refused read word at word 0x0002");
}

TEST_F(Upload, WriteErrorOnExitKeepsTheVerifyingText) {
    host.sendFault = [](const Bytes& b, long) {
        return b[0] == 'E' ? SendResult::Error : SendResult::Written;
    };
    Run(Pattern(0x100));
    EXPECT_EQ(host.messageText, "Verifying data...");
    EXPECT_EQ(host.messageKind, MessageKind::Progress);
    ExpectEndedCleanly();
    ExpectLastLog("Verified, but the exit command could not be sent" + kStaysInBootLoader);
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
    ExpectLastLog(
        "Upload failed: no acknowledgement for load high byte at word 0x0002 after 3.8 s");
}

// The port's device goes away at the n-th command: the upload ends at once with the phase's
// text, and the log names the step the port was lost in.
struct LostPortCase {
    const char* name;
    std::uint8_t command;
    long nth;
    const char* text;
    const char* log;
};

void PrintTo(const LostPortCase& c, std::ostream* os) {
    *os << c.name;
}

class LostPort : public Upload, public ::testing::WithParamInterface<LostPortCase> {};

TEST_P(LostPort, EndsAtOnceAndNamesTheStep) {
    const LostPortCase& c = GetParam();
    host.sendFault = [&](const Bytes& b, long) {
        if (b[0] == c.command && host.CountSent(c.command) == c.nth)
            host.engine.PortLost();
        return SendResult::Written;
    };
    Run(Pattern(0x100));
    EXPECT_EQ(host.sent.back()[0], c.command) << "nothing after the lost port";
    EXPECT_EQ(host.CountSent(c.command), c.nth);
    EXPECT_EQ(host.ticks, 2) << "no timeout is waited for";
    ExpectFailure(c.text);
    ExpectLastLog(c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, LostPort,
    ::testing::Values(
        LostPortCase{"Writing", 'C', 5, "Com Port closed",
                     "Upload failed: the port went away during load high byte at word 0x0004"},
        LostPortCase{"ReadingBack", 'R', 7, "upload failed",
                     "Upload failed: the port went away during read word at word 0x0006"}),
    [](const ::testing::TestParamInfo<LostPortCase>& info) { return info.param.name; });

// --- again, and cancelled ---

TEST_F(Upload, SecondUploadStartsClean) {
    // The first upload fails in the middle of the read-back, after half a word: a byte is left
    // over, the read position is inside the image and the read-back is partly filled.
    host.boot.answer = [&](const Bytes& cmd) -> std::optional<Bytes> {
        if (cmd[0] == 'R' && host.CountSent('R') == 300)
            return Bytes{0x99};
        return std::nullopt;
    };
    Run(Pattern(0x300, 3));
    ExpectFailure("Read failed");
    ExpectLastLog("Read failed: no reply to read word at word 0x012B after 5.1 s");
    EXPECT_NE(std::find(host.texts.begin(), host.texts.end(), "Reading page 2 of 4"),
              host.texts.end());
    EXPECT_EQ(host.heard, (Bytes{0x99})) << "the half word reached the dialogue";

    // The file changes on disk and Start is pressed again without choosing it again.
    std::ofstream(file_->path, std::ios::binary) << HexText(Pattern(0x180, 9));
    host.boot.answer = nullptr;
    host.sent.clear();
    host.logs.clear();
    RunAgain();
    EXPECT_EQ(host.engine.Image().ImageExtent, 0x180);
    // Nothing left over from the first read-back: every word is read once and matches.
    EXPECT_EQ(host.sent, ExpectedCommands(Image(), 0x180));
    EXPECT_TRUE(FlashHoldsTheImage());
    ExpectComplete();
    EXPECT_EQ(host.logs.front(),
              "Firmware upload of " + file_->path + ": 2 pages; waiting for the Program button");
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
    EXPECT_EQ(host.sent.back(), (Bytes{'c', Image()[18]}));
    EXPECT_FALSE(host.boot.Exited);
    ExpectFailure("Upload cancelled: the controller stays in its boot loader until a new upload");
    EXPECT_FALSE(host.engine.CancelPending());
    ExpectLastLog("Upload cancelled after load low byte at word 0x0009" + kStaysInBootLoader);
}

TEST_F(Upload, CancelDuringTheReadBack) {
    host.onWait = [&] {
        if (host.CountSent('R') == 100)
            host.engine.RequestCancel();
    };
    Run(Pattern(0x200));
    EXPECT_EQ(host.CountSent('R'), 100);
    ExpectFailure("Upload cancelled: the controller stays in its boot loader until a new upload");
    ExpectLastLog("Upload cancelled after read word at word 0x0063" + kStaysInBootLoader);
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
    // Cancel came after 20 ticks; the pass it came in (one more tick) ends the wait.
    EXPECT_EQ(host.TicksShowing(texts::kPressProgram), 21);
}

TEST_F(Upload, CancelWhileIdleIsIgnoredAndTheNextUploadRuns) {
    host.engine.RequestCancel();
    EXPECT_FALSE(host.engine.CancelPending());
    Run(Pattern(0x100));
    ExpectComplete();
}

TEST_F(Upload, CancelIsNoLongerOfferedOnceTheReadBackIsDone) {
    bool offeredWhileVerifying = false;
    host.onPump = [&] {
        if (host.phase == UploadPhase::Verifying) {
            offeredWhileVerifying |= host.cancelOffered;
            host.engine.RequestCancel();
        }
    };
    Run(Pattern(0x100));
    EXPECT_FALSE(offeredWhileVerifying);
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

// --- how an upload ended, typed ---

namespace {

struct EndingCase {
    const char* name;
    // Bends the host, its boot loader or the operator before the upload of three pages.
    std::function<void(FakeHost&)> arrange;
    UploadEnding ending;
    UploadStep step;
    std::optional<std::uint32_t> word;
    std::optional<std::uint32_t> byte;
    bool inBootLoader;
    std::string text; // what the operator was shown last
};

// The case's name in test output.
void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

// The n-th command (1-based) starting with `command` gets no answer at all.
std::function<void(FakeHost&)> Unanswered(std::uint8_t command, long n) {
    return [command, n](FakeHost& host) {
        host.boot.answer = [&host, command, n](const Bytes& cmd) -> std::optional<Bytes> {
            if (cmd[0] == command && host.CountSent(command) == n) {
                host.boot.Standard(cmd);
                return Bytes{};
            }
            return std::nullopt;
        };
    };
}

// Something happens to the line as the `index`-th command (0-based) goes out.
std::function<void(FakeHost&)> AtSend(long index, std::function<SendResult(FakeHost&)> what) {
    return [index, what](FakeHost& host) {
        host.sendFault = [&host, index, what](const Bytes&, long i) {
            return i == index ? what(host) : SendResult::Written;
        };
    };
}

SendResult LosePort(FakeHost& host) {
    host.engine.PortLost();
    return SendResult::Written;
}

SendResult Cancel(FakeHost& host) {
    host.engine.RequestCancel();
    return SendResult::Written;
}

// Commands before the first read: P, e, then per page A, 256 loads, A, m; then L and A.
constexpr long kWriteCommands = 2 + 3 * (1 + 256 + 2) + 1;

class UploadEndings : public Upload, public ::testing::WithParamInterface<EndingCase> {};

} // namespace

TEST_P(UploadEndings, AreTypedWithTheirStepAndAddress) {
    const EndingCase& c = GetParam();
    if (c.arrange)
        c.arrange(host);
    const std::vector<std::uint8_t> data = Pattern(0x300, 9);
    file_ = std::make_unique<TempFile>(HexText(data));
    host.engine.ChooseFile(c.ending == UploadEnding::FileRefused ? file_->path + ".gone"
                                                                 : file_->path);
    const UploadResult result = host.engine.Start();
    EXPECT_EQ(EndingName(result.ending), std::string(EndingName(c.ending)));
    EXPECT_EQ(StepName(result.step), std::string(StepName(c.step)));
    EXPECT_EQ(result.word, c.word);
    EXPECT_EQ(result.byte, c.byte);
    EXPECT_EQ(result.inBootLoader, c.inBootLoader);
    if (!c.text.empty()) {
        EXPECT_EQ(result.text, c.text);
    }
    EXPECT_EQ(result.ok(), c.ending == UploadEnding::Complete);
    ASSERT_TRUE(host.engine.LastResult().has_value());
    EXPECT_TRUE(*host.engine.LastResult() == result) << "the engine keeps what it returned";
}

INSTANTIATE_TEST_SUITE_P(
    Typed, UploadEndings,
    ::testing::Values(
        EndingCase{"Complete",
                   {},
                   UploadEnding::Complete,
                   UploadStep::None,
                   {},
                   {},
                   false,
                   "Update complete"},
        EndingCase{"NoPort",
                   [](FakeHost& h) { h.portOpen = false; },
                   UploadEnding::NoPort,
                   UploadStep::None,
                   {},
                   {},
                   false,
                   "No COM port open"},
        EndingCase{"FileGone", {}, UploadEnding::FileRefused, UploadStep::None, {}, {}, false, ""},
        EndingCase{"NoPrompt",
                   [](FakeHost& h) { h.promptAfterTicks = -1; },
                   UploadEnding::NoPrompt,
                   UploadStep::Prompt,
                   {},
                   {},
                   false,
                   "Failed to enter program mode"},
        // The second page's write command, at word 0x0080, gets no acknowledgement.
        EndingCase{"AckMissingAtSecondPage",
                   Unanswered('m', 2),
                   UploadEnding::NoAnswer,
                   UploadStep::WritePage,
                   0x0080u,
                   {},
                   true,
                   "upload failed"},
        EndingCase{"AckMissingForErase",
                   Unanswered('e', 1),
                   UploadEnding::NoAnswer,
                   UploadStep::ChipErase,
                   0x0000u,
                   {},
                   true,
                   "upload failed"},
        // The 130th read is word 0x0081; its reply never comes.
        EndingCase{"ReadReplyMissing",
                   Unanswered('R', 130),
                   UploadEnding::ReadFailed,
                   UploadStep::ReadWord,
                   0x0081u,
                   {},
                   true,
                   "Read failed"},
        EndingCase{"VerifyMismatch",
                   [](FakeHost& h) {
                       h.boot.answer = [&h](const Bytes& cmd) -> std::optional<Bytes> {
                           // Word 0x0091 holds bytes 0x0122 and 0x0123; its high byte differs.
                           if (cmd[0] == 'R' && h.CountSent('R') == 0x92) {
                               Bytes r = h.boot.Standard(cmd);
                               r[0] = static_cast<std::uint8_t>(r[0] ^ 0x5A);
                               return r;
                           }
                           return std::nullopt;
                       };
                   },
                   UploadEnding::VerifyFailed,
                   UploadStep::Verify,
                   {},
                   0x0123u,
                   true,
                   "Verification failed at 0123"},
        // The eleventh command is the fourth high byte: word 3.
        EndingCase{"PortLostWhileWriting",
                   AtSend(10, LosePort),
                   UploadEnding::PortLost,
                   UploadStep::LoadHigh,
                   0x0003u,
                   {},
                   true,
                   "Com Port closed"},
        // Shown as "upload failed" during the read-back, and still a lost port.
        EndingCase{"PortLostWhileReadingBack",
                   AtSend(kWriteCommands + 20, LosePort),
                   UploadEnding::PortLost,
                   UploadStep::ReadWord,
                   19u,
                   {},
                   true,
                   "upload failed"},
        EndingCase{"PortRefusesAWrite",
                   AtSend(5, [](FakeHost&) { return SendResult::Error; }),
                   UploadEnding::SendFailed,
                   UploadStep::LoadLow,
                   0x0001u,
                   {},
                   true,
                   "Com Port closed"},
        // The 41st command is the high byte of word 0x0012.
        EndingCase{"CancelledWhileWriting",
                   AtSend(40, Cancel),
                   UploadEnding::Cancelled,
                   UploadStep::LoadHigh,
                   0x0012u,
                   {},
                   true,
                   "Upload cancelled: the controller stays in its boot loader until a new "
                   "upload"},
        EndingCase{"CancelledBeforeThePrompt",
                   [](FakeHost& h) {
                       h.promptAfterTicks = -1;
                       h.onWait = [&h] {
                           if (h.ticks == 5)
                               h.engine.RequestCancel();
                       };
                   },
                   UploadEnding::Cancelled,
                   UploadStep::Prompt,
                   {},
                   {},
                   false,
                   "Upload cancelled"},
        EndingCase{"ExitNotSent",
                   [](FakeHost& h) {
                       h.sendFault = [](const Bytes& cmd, long) {
                           return cmd[0] == 'E' ? SendResult::Error : SendResult::Written;
                       };
                   },
                   UploadEnding::ExitNotSent,
                   UploadStep::Exit,
                   {},
                   {},
                   true,
                   "Verifying data..."}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });
