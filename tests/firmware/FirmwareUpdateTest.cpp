// The update over a real link, without widgets: the in-memory boot loader behind the link's
// line, the link's own clock and receive path, and what the update reports as signals.
#include "FakeBootLoaderLine.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tq6;
using namespace tq6::testing;

namespace {

// Everything the update emits during one run, in order, filled by the connections in SetUp so the
// test can check the sequence after run() returns.
struct Seen {
    std::vector<bool> modes;
    std::vector<std::pair<QString, MessageKind>> messages;
    std::vector<std::pair<QString, LogLevel>> logs;
    std::vector<UploadPhase> phases;
    QStringList errors;
    std::vector<UploadResult> ended;
    int portLost = 0;
};

// One row of the ending table: the expected UploadResult fields, the kind of the last message and
// the level of the last log entry, and whether the link reported the port lost.
struct UpdateCase {
    const char* name;
    // Bends the line, its boot loader or the operator before an upload of three pages.
    std::function<void(FakeBootLoaderLink&)> arrange;
    UploadEnding ending;
    UploadStep step;
    // Compared as optionals, so a case that leaves word or byte empty requires the result to leave
    // it empty too.
    std::optional<std::uint32_t> word;
    std::optional<std::uint32_t> byte;
    const char* text;
    MessageKind lastKind;
    LogLevel lastLevel;
    bool lineLost;
};

// The case's name in test output.
void PrintTo(const UpdateCase& c, std::ostream* os) {
    *os << c.name;
}

// The line goes away as the `index`-th command (0-based) goes out, the way a serial port
// reports an unplugged adapter.
std::function<void(FakeBootLoaderLink&)> LoseLineAt(std::size_t index) {
    // The hook holds the line by reference and emits lost when sent reaches index + 1 entries.
    // writeNow appends to sent before calling onSend, so the count includes the command going out.
    return [index](FakeBootLoaderLink& fake) {
        FakeBootLoaderLine& line = fake.line();
        line.onSend = [&line, index](const Bytes&) {
            if (line.sent.size() == index + 1)
                emit line.lost(QStringLiteral("the device no longer exists"));
        };
    };
}

// Commands before the first read: P, e, then per page A, 256 loads, A, m; then L and A.
constexpr std::size_t kWriteCommands = 2 + 3 * (1 + 256 + 2) + 1;

// Runs one upload of three pages per table row, over a fake link whose clock a real timer drives.
class FirmwareUpdateEndings : public ::testing::TestWithParam<UpdateCase> {
protected:
    // Every signal is connected before the case arranges anything, so nothing emitted during the
    // run is missed.
    void SetUp() override {
        FirmwareUpdate& u = fake.update;
        QObject::connect(&u, &FirmwareUpdate::uploadModeChanged,
                         [this](bool on) { seen.modes.push_back(on); });
        QObject::connect(&u, &FirmwareUpdate::messageChanged,
                         [this](const QString& text, MessageKind kind) {
                             seen.messages.emplace_back(text, kind);
                         });
        QObject::connect(&u, &FirmwareUpdate::logged, [this](const QString& line, LogLevel l) {
            seen.logs.emplace_back(line, l);
        });
        QObject::connect(&u, &FirmwareUpdate::phaseEntered,
                         [this](UploadPhase phase, int) { seen.phases.push_back(phase); });
        QObject::connect(&u, &FirmwareUpdate::uploadError,
                         [this](const QString& text) { seen.errors << text; });
        QObject::connect(&u, &FirmwareUpdate::ended,
                         [this](const UploadResult& r) { seen.ended.push_back(r); });
        QObject::connect(&fake.link, &DeviceLink::portLost, [this] { ++seen.portLost; });
        // The link's 50 ms tick, faster; only the ticks count.
        QObject::connect(&timer, &QTimer::timeout, &fake.link, [this] { fake.link.tick(); });
        // The tick is where FakeBootLoaderLine delivers the '@' prompt once the update is active;
        // without this timer the pending prompt would never be delivered during run().
        timer.start(1);
    }

    // The file name is fixed, so each call overwrites the last file in the test's temporary
    // folder.
    QString WriteHex(const std::vector<std::uint8_t>& data) {
        const QString path = dir.filePath("TQ-6.hex");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(HexText(data)));
        return path;
    }

    QTemporaryDir dir;
    FakeBootLoaderLink fake;
    Seen seen;
    QTimer timer;
};

} // namespace

// 0x300 bytes make three 256-byte pages, the count that kWriteCommands and the cases' word numbers
// rely on.
TEST_P(FirmwareUpdateEndings, ReportTheTypedEndingOnceTheLineIsBack) {
    const UpdateCase& c = GetParam();
    if (c.arrange)
        c.arrange(fake);
    // run() returns the finished result; it must equal the single ended() emission and
    // lastResult().
    const UploadResult result = fake.update.run(WriteHex(Pattern(0x300, 5)));

    // Compared as names, so a mismatch prints something readable.
    EXPECT_EQ(EndingName(result.ending), std::string(EndingName(c.ending)));
    EXPECT_EQ(StepName(result.step), std::string(StepName(c.step)));
    EXPECT_EQ(result.word, c.word);
    EXPECT_EQ(result.byte, c.byte);
    EXPECT_EQ(result.text, c.text);
    ASSERT_EQ(seen.ended.size(), 1u);
    EXPECT_TRUE(seen.ended.front() == result) << "ended() carries what run() returns";
    ASSERT_TRUE(fake.update.lastResult().has_value());
    EXPECT_TRUE(*fake.update.lastResult() == result);
    EXPECT_FALSE(fake.update.active());

    // Upload mode is switched on and back off exactly once whatever the ending, both as a signal
    // and at the line's speed.
    EXPECT_EQ(seen.modes, (std::vector<bool>{true, false}));
    EXPECT_EQ(fake.line().modes, (std::vector<bool>{true, false}))
        << "the boot loader's speed, and back";
    ASSERT_FALSE(seen.messages.empty());
    EXPECT_EQ(seen.messages.back().first, QString::fromLatin1(c.text));
    EXPECT_EQ(seen.messages.back().second, c.lastKind);
    ASSERT_FALSE(seen.logs.empty());
    // Every case logs Info first; the last level varies, and it is Info for a cancel.
    EXPECT_EQ(seen.logs.front().second, LogLevel::Info);
    EXPECT_EQ(seen.logs.back().second, c.lastLevel) << seen.logs.back().first.toStdString();
    EXPECT_EQ(seen.portLost, c.lineLost ? 1 : 0);
    // No case here reports through uploadError; that signal carries the refusals made before the
    // line is taken, as the next test shows.
    EXPECT_TRUE(seen.errors.isEmpty());
    EXPECT_FALSE(seen.phases.empty());
    // Every run begins by waiting for the prompt, even one that ends before any prompt arrives.
    EXPECT_EQ(seen.phases.front(), UploadPhase::WaitingForPrompt);
}

// Each row arranges a different way for the same three-page upload to end; rows are named in test
// output by name.
INSTANTIATE_TEST_SUITE_P(
    OverALink, FirmwareUpdateEndings,
    ::testing::Values(
        UpdateCase{"Complete",
                   {},
                   UploadEnding::Complete,
                   UploadStep::None,
                   {},
                   {},
                   "Update complete",
                   MessageKind::Success,
                   LogLevel::Info,
                   false},
        UpdateCase{"NoPrompt",
                   [](FakeBootLoaderLink& f) { f.line().promptOnUploadMode = false; },
                   UploadEnding::NoPrompt,
                   UploadStep::Prompt,
                   {},
                   {},
                   "Failed to enter program mode",
                   MessageKind::Failure,
                   LogLevel::Failure,
                   false},
        // The second page's write command, at word 0x0080, is answered "?".
        UpdateCase{"QuestionMarkForTheSecondPage",
                   [](FakeBootLoaderLink& f) {
                       // The standard reply is used except for the write-page command while
                       // exactly one page is written, so page one succeeds and page two fails.
                       // Page two starts 0x100 bytes in, which is word 0x0080.
                       FakeBootLoader& boot = f.line().boot;
                       boot.answer = [&boot](const Bytes& cmd) -> std::optional<Bytes> {
                           if (cmd[0] == 'm' && boot.PagesWritten == 1)
                               return Bytes{'?'};
                           return std::nullopt;
                       };
                   },
                   UploadEnding::NoAnswer,
                   UploadStep::WritePage,
                   0x0080u,
                   {},
                   "upload failed",
                   MessageKind::Failure,
                   LogLevel::Failure,
                   false},
        UpdateCase{"ReadReplyMissing",
                   [](FakeBootLoaderLink& f) {
                       // kWriteCommands is 2 + 3 * 259 + 1 = 780 sends through L. Send 781 is the
                       // address, and send 782 + k reads word k, so size 787 is the read of word
                       // 5, which gets an empty reply.
                       FakeBootLoaderLine& line = f.line();
                       line.boot.answer = [&line](const Bytes& cmd) -> std::optional<Bytes> {
                           if (cmd[0] == 'R' && line.sent.size() == kWriteCommands + 7)
                               return Bytes{};
                           return std::nullopt;
                       };
                   },
                   UploadEnding::ReadFailed,
                   UploadStep::ReadWord,
                   0x0005u,
                   {},
                   "Read failed",
                   MessageKind::Failure,
                   LogLevel::Failure,
                   false},
        UpdateCase{"VerifyMismatch",
                   [](FakeBootLoaderLink& f) {
                       // Byte 0x0201 of the flash holds something else than the file.
                       f.line().onSend = [&f](const Bytes& cmd) {
                           // L goes out after all three pages are written and before read-back, so
                           // only verification can see the change. 0x0201 lies in the third page
                           // and is reported as a byte address.
                           if (cmd[0] == 'L')
                               f.line().boot.Flash[0x0201] ^= 0x81;
                       };
                   },
                   UploadEnding::VerifyFailed,
                   UploadStep::Verify,
                   {},
                   0x0201u,
                   "Verification failed at 0201",
                   MessageKind::Failure,
                   LogLevel::Failure,
                   false},
        // The eleventh command is the fourth high byte: word 3.
        UpdateCase{"LineLostWhileWriting",
                   LoseLineAt(10),
                   UploadEnding::PortLost,
                   UploadStep::LoadHigh,
                   0x0003u,
                   {},
                   "Com Port closed",
                   MessageKind::Failure,
                   LogLevel::Failure,
                   true},
        // Shown as "upload failed" while reading back, and a lost line all the same.
        UpdateCase{"LineLostWhileReadingBack",
                   LoseLineAt(kWriteCommands + 30),
                   UploadEnding::PortLost,
                   UploadStep::ReadWord,
                   29u,
                   {},
                   "upload failed",
                   MessageKind::Failure,
                   LogLevel::Failure,
                   true},
        // A cancel asked for before the dialogue takes one is passed on once it does.
        UpdateCase{"CancelledBeforeItStarted",
                   [](FakeBootLoaderLink& f) {
                       // Without a prompt this run would end as NoPrompt. Cancelled, with a last
                       // log of Info rather than Failure, shows the early request was kept until
                       // the update could take it.
                       f.line().promptOnUploadMode = false;
                       f.update.requestCancel();
                   },
                   UploadEnding::Cancelled,
                   UploadStep::Prompt,
                   {},
                   {},
                   "Upload cancelled",
                   MessageKind::Failure,
                   LogLevel::Info,
                   false}),
    [](const ::testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

// No file loaded, port closed, and a line of fixed speed are each refused before the line is
// touched: no upload-mode change, no ended(), and nothing sent.
TEST(FirmwareUpdate, RefusalsAskTheOperatorAndTakeNoLine) {
    FakeBootLoaderLink fake;
    QStringList errors;
    int modes = 0, ended = 0, cleared = 0;
    QObject::connect(&fake.update, &FirmwareUpdate::uploadError,
                     [&](const QString& text) { errors << text; });
    QObject::connect(&fake.update, &FirmwareUpdate::uploadModeChanged, [&] { ++modes; });
    QObject::connect(&fake.update, &FirmwareUpdate::ended, [&] { ++ended; });
    QObject::connect(&fake.update, &FirmwareUpdate::messageCleared, [&] { ++cleared; });

    EXPECT_EQ(fake.update.start().ending, UploadEnding::NoFile);
    // The count stays at 1 through the later refusals, as checked below.
    EXPECT_EQ(cleared, 1) << "a port is open: the last upload's message no longer applies";
    fake.line().SetOpen(false);
    // The port check comes before the file is read: the path does not exist, yet the ending is
    // NoPort.
    EXPECT_EQ(fake.update.run(QStringLiteral("/nonexistent/TQ-6.hex")).ending,
              UploadEnding::NoPort);
    // The line's speed is fixed: the reason is the line's own, in full.
    fake.line().SetOpen(true);
    fake.line().speedFixed = true;
    // The speed check also comes before the missing file is noticed.
    const UploadResult fixed = fake.update.run(QStringLiteral("/nonexistent/TQ-6.hex"));
    EXPECT_EQ(fixed.ending, UploadEnding::LineCannotChangeSpeed);
    const QString reason =
        "The firmware cannot be updated over a raw tcp:// network port: the tool cannot change "
        "the line speed there for the boot loader. Add the port as rfc2217://HOST:PORT "
        "(ser2net's telnet mode with RFC 2217) and update over that.";
    EXPECT_EQ(QString::fromStdString(fixed.text), reason);
    // Each refusal also goes out through uploadError, in the order they were made.
    EXPECT_EQ(errors, (QStringList{"No HEX file loaded", "No COM port open", reason}));
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(modes, 0);
    EXPECT_EQ(ended, 0) << "nothing was taken, so nothing ends";
    EXPECT_TRUE(fake.line().sent.empty());
}

// A cancel asked for during verification neither ends that run nor carries over to the next: both
// runs complete.
TEST(FirmwareUpdate, CancelLapsesWhenTheUploadEnds) {
    QTemporaryDir dir;
    FakeBootLoaderLink fake;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &fake.link, [&] { fake.link.tick(); });
    timer.start(1);
    const QString path = dir.filePath("TQ-6.hex");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 0x100 bytes make a single page, enough to reach verification.
    f.write(QByteArray::fromStdString(HexText(Pattern(0x100))));
    f.close();
    // Asked for during the verification, where it is no longer taken.
    QObject::connect(&fake.update, &FirmwareUpdate::phaseEntered, [&](UploadPhase phase, int) {
        if (phase == UploadPhase::Verifying)
            fake.update.requestCancel();
    });
    EXPECT_EQ(fake.update.run(path).ending, UploadEnding::Complete);
    EXPECT_EQ(fake.update.run(path).ending, UploadEnding::Complete)
        << "the next upload is not cancelled by it";
}

// The QCoreApplication must exist for the link's timers and the queued readyRead deliveries. It is
// made after InitGoogleTest, which first removes gtest's flags from argv.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
