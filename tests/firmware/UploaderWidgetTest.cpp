/*
 * Tests for the firmware upload frame, driven through its Qt controls, plus standalone tests of
 * its FlashProgressBar. The UploaderWidget fixture builds the frame with scripted dialogs and a
 * fake boot loader link, shows it, and advances the link with a fast timer. Each test writes hex
 * files into a temporary directory, chooses them through the Load dialog and clicks Start. It then
 * checks texts, colours, visibility, the LogLine signal, the commands the fake port received and
 * the flash it ends with. main builds the QApplication only when tests are to run, not when they
 * are only listed.
 */
#include "FakeBootLoaderLine.h"
#include "FlashProgressBar.h"
#include "PageTestDoubles.h"
#include "QuietOffscreen.h"
#include "Uploader.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>

using namespace tq6;
using namespace tq6::testing;

// Failure messages show texts as text.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// A control by its object name; a missing one is a fault of the form, not something a test
// can go on from.
template <typename T = QWidget> T* Find(const QObject& root, const char* name) {
    // findChild searches recursively by default, so controls nested in group boxes are found from
    // the frame itself.
    T* w = root.findChild<T*>(QString::fromLatin1(name));
    // qFatal stops the whole process, not only the current test, so a renamed control halts the
    // run at once.
    if (!w)
        qFatal("no control named %s", name);
    return w;
}

// Window is the palette role that an autoFillBackground widget paints with, so this is the colour
// the operator sees behind it.
QColor Background(QWidget* w) {
    return w->palette().color(QPalette::Window);
}

// The dialogs the frame opened, in order.
QStringList Operations(const ScriptedDialogs& dialogs) {
    QStringList ops;
    for (const auto& call : dialogs.calls)
        ops << call.operation;
    return ops;
}

// The messages of the dialogs of one kind, in order.
QStringList Messages(const ScriptedDialogs& dialogs, const QString& operation) {
    QStringList texts;
    for (const auto& call : dialogs.calls)
        if (call.operation == operation)
            texts << call.text;
    return texts;
}

// What the flash holds after `data` was uploaded: erased, then whole pages with the filler.
FlashImage Flashed(const std::vector<std::uint8_t>& data) {
    // Starts from all 0xFF and lays the data over the front; data must not be longer than a
    // FlashImage.
    FlashImage flash;
    flash.fill(0xFF);
    std::copy(data.begin(), data.end(), flash.begin());
    return flash;
}

// The log's name for the last command on the wire while the first page is loaded: the boot
// loader's word address moves on with every high byte.
QString LastLoadStep(const std::vector<Bytes>& sent) {
    // sent must not be empty.
    const Bytes& last = sent.back();
    // Counts every 'C' command before the last one, since each high byte moves the word address on
    // by one. For example, 48 'C' commands followed by a 'c' give "load low byte at word 0x0030".
    const long words = std::count_if(sent.begin(), sent.end() - 1,
                                     [](const Bytes& b) { return !b.empty() && b[0] == 'C'; });
    // Only the first byte of the last command picks the step name; any byte other than 'c' or 'C'
    // gives "?".
    const QString step = last.at(0) == 'c'   ? QStringLiteral("load low byte")
                         : last.at(0) == 'C' ? QStringLiteral("load high byte")
                                             : QStringLiteral("?");
    // The count is formatted in base 16, zero-padded to four digits, then upper-cased, so 42 shows
    // as 002A.
    return step + " at word 0x" +
           QStringLiteral("%1").arg(words, 4, 16, QLatin1Char('0')).toUpper();
}

// Each test gets a fresh, shown frame whose dialogs, link and log are all fakes or spies held by
// this fixture.
class UploaderWidget : public ::testing::Test {
protected:
    // The dialogs and update source are handed over before InitUploader is called. The frame is
    // then shown and exposed, so that isVisible checks in the tests reflect what is really on
    // screen.
    void SetUp() override {
        // The lambda captures this, so the frame reaches the fixture's dialogs only while the
        // fixture lives.
        frame.SetDialogs([this]() -> Dialogs& { return dialogs; });
        frame.SetUpdate(&fake.update);
        frame.InitUploader();
        // 0xFF, 0xE4, 0xB5 is #FFE4B5, the background ControlsAsOnTheForm expects on gbFirmware.
        frame.SetFrameColor(QColor(0xFF, 0xE4, 0xB5));
        frame.resize(480, 320);
        frame.show();
        // An ASSERT in SetUp ends the test before its body if the window is never exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        // The link's 50 ms tick, made faster so that timeouts pass quickly. Only the ticks
        // count, never the time they take.
        QObject::connect(&timer, &QTimer::timeout, &frame, [this] {
            fake.link.tick();
            // Counts the ticks during which the prompt is on the label. At 50 ms a tick, the 10 s
            // wait is 200 ticks, which PromptTimeoutWithARealEventLoop relies on.
            if (Ctl<QLabel>("lblMessage")->text() == QLatin1String(texts::kPressProgram))
                ++ticksAsked;
        });
        // A QTimer fires only while events are processed, so the link ticks only while the frame
        // or a QTest call is running the event loop.
        timer.start(1);
    }

    template <typename T = QWidget> T* Ctl(const char* name) const { return Find<T>(frame, name); }

    // Opening with WriteOnly truncates an existing file, so writing the same name again replaces
    // its content. QFile closes on leaving scope, so the file is complete when the path is
    // returned.
    QString WriteHex(const std::vector<std::uint8_t>& data, const QString& name = "TQ-6.hex") {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(HexText(data)));
        return path;
    }
    // Load, and the open dialog answers `path` (empty: the operator cancels it).
    void Choose(const QString& path) {
        // With no answer queued, the scripted open dialog returns nothing, which the frame takes
        // as a cancel.
        if (!path.isEmpty())
            dialogs.firmwareFiles.push_back(path);
        QTest::mouseClick(Ctl<QPushButton>("btnLoadFile"), Qt::LeftButton);
    }
    void ClickStart() { QTest::mouseClick(Ctl<QPushButton>("btnStart"), Qt::LeftButton); }
    // The first argument of each LogLine emission, in the order they were emitted.
    QStringList LogLines() const {
        QStringList lines;
        for (const QList<QVariant>& args : logSpy)
            lines << args.at(0).toString();
        return lines;
    }
    // The log's first line names the file an upload read.
    bool StartedWith(const QString& path) const {
        // The emptiness test comes first so that first() is never called on an empty list.
        return !logSpy.isEmpty() &&
               LogLines().first().startsWith("Firmware upload of " + path + ": ");
    }
    // For example, 3 pages gives "...: 3 pages; waiting for the Program button", and 1 gives "1
    // page".
    QString StartLine(const QString& path, int pages) const {
        return QStringLiteral("Firmware upload of %1: %2 %3; waiting for the Program button")
            .arg(path)
            .arg(pages)
            .arg(pages == 1 ? "page" : "pages");
    }
    QString Message() const { return Ctl<QLabel>("lblMessage")->text(); }

    // A QTemporaryDir removes itself and the hex files in it when the fixture is destroyed.
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    FakeBootLoaderLink fake;
    // Members are built in declaration order, so fake exists before this reference into it is
    // taken.
    FakeBootLoaderLine& port = fake.line();
    // Declared after dialogs and fake, so the frame is destroyed before the objects its callbacks
    // point to.
    TfrmUploader frame;
    // The spy connects to the frame when it is constructed, so it must be declared after frame.
    QSignalSpy logSpy{&frame, &TfrmUploader::LogLine};
    // Declared last and so destroyed first, which stops the ticks before the frame and the link
    // that the tick lambda uses go away.
    QTimer timer;
    long ticksAsked = 0; // ticks while "Press Program ..." was shown
};

} // namespace

// Checks the initial state: names, titles, colours, the hidden message and progress parts,
// accessible names and tab focus.
TEST_F(UploaderWidget, ControlsAsOnTheForm) {
    EXPECT_EQ(frame.objectName(), "frmUploader1");
    Find<QFrame>(frame, "Panel1");
    auto* gbFirmware = Find<QGroupBox>(frame, "gbFirmware");
    EXPECT_EQ(gbFirmware->title(), "Firmware Update");
    EXPECT_EQ(Background(gbFirmware), QColor("#FFE4B5"));
    EXPECT_EQ(Find<QGroupBox>(*gbFirmware, "GroupBox1")->title(), "Firmware File ");
    auto* ed = Find<QLineEdit>(*gbFirmware, "edFilename");
    EXPECT_TRUE(ed->text().isEmpty());
    auto* load = Find<QPushButton>(*gbFirmware, "btnLoadFile");
    EXPECT_EQ(load->text(), "Load");
    auto* start = Find<QPushButton>(*gbFirmware, "btnStart");
    EXPECT_EQ(start->text(), "Start");
    EXPECT_FALSE(start->isEnabled());
    auto* msg = Find<QLabel>(*gbFirmware, "lblMessage");
    EXPECT_FALSE(msg->isVisible());
    EXPECT_TRUE(msg->alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(msg->autoFillBackground());
    EXPECT_EQ(Background(msg), QColor("#FFFF00"));
    auto* gbProgress = Find<QGroupBox>(*gbFirmware, "gbProgress");
    EXPECT_FALSE(gbProgress->isVisible());
    auto* bar = Find<FlashProgressBar>(*gbProgress, "pbProgress");
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    // The bar starts at 30 out of 100 before any upload has set it.
    EXPECT_EQ(bar->value(), 30);
    EXPECT_EQ(bar->barColor(), QColor("#66A3E2"));
    EXPECT_EQ(bar->backgroundColor(), QColor("#2F2F2F"));
    auto* cancel = Find<QPushButton>(*gbProgress, "btnCancel");
    // isHidden reads the button's own flag, whereas isVisible would be false anyway because
    // gbProgress is hidden.
    EXPECT_TRUE(cancel->isHidden());
    for (QWidget* w :
         {static_cast<QWidget*>(ed), static_cast<QWidget*>(load), static_cast<QWidget*>(start),
          static_cast<QWidget*>(cancel), static_cast<QWidget*>(bar)})
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    // The progress bar has an accessible name but is not required to take tab focus.
    for (QWidget* w : {static_cast<QWidget*>(ed), static_cast<QWidget*>(load),
                       static_cast<QWidget*>(start), static_cast<QWidget*>(cancel)})
        EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus) << w->objectName().toStdString();
}

TEST_F(UploaderWidget, ChoosingAFileEnablesStart) {
    const QString path = WriteHex(Pattern(16), "TQ-6-v2.hex");
    Choose(path);
    // Choosing opens only the file dialog; the file is not read at this point, so nothing can be
    // reported yet.
    EXPECT_EQ(Operations(dialogs), QStringList{"AskFirmwareFile"})
        << "choosing does not read the file: nothing to report";
    // The edit shows only the file name, not the directory.
    EXPECT_EQ(Ctl<QLineEdit>("edFilename")->text(), "TQ-6-v2.hex");
    EXPECT_TRUE(Ctl<QPushButton>("btnStart")->isEnabled());

    // The file is read at Start, from the path the dialog returned: what it holds by then is
    // what gets uploaded.
    const std::vector<std::uint8_t> data = Pattern(0x2F0, 4);
    // Rewrites the chosen file in place after it was chosen.
    WriteHex(data, "TQ-6-v2.hex");
    ClickStart();
    EXPECT_EQ(Message(), "Update complete");
    ASSERT_FALSE(LogLines().isEmpty());
    EXPECT_EQ(LogLines().first(), StartLine(path, 3));
    // The flash holds the rewritten data, not the content at the time of choosing.
    EXPECT_TRUE(port.boot.Flash == Flashed(data));
}

TEST_F(UploaderWidget, CancellingTheDialogChangesNothing) {
    const QString path = WriteHex(Pattern(16));
    Choose(path);
    // The second choice is cancelled, so the first path and the enabled Start remain.
    Choose(QString());
    EXPECT_EQ(Operations(dialogs), (QStringList{"AskFirmwareFile", "AskFirmwareFile"}));
    EXPECT_EQ(Ctl<QLineEdit>("edFilename")->text(), "TQ-6.hex");
    EXPECT_TRUE(Ctl<QPushButton>("btnStart")->isEnabled());
    ClickStart();
    EXPECT_EQ(Message(), "Update complete");
    EXPECT_TRUE(StartedWith(path)) << "Start still uses the first choice";

    ScriptedDialogs freshDialogs; // answers nothing: the operator cancels
    FakeBootLoaderLink freshLink;
    FakeBootLoaderLine& freshPort = freshLink.line();
    // This frame is never shown; isEnabled and text do not depend on the widget being shown.
    TfrmUploader fresh;
    fresh.SetDialogs([&]() -> Dialogs& { return freshDialogs; });
    fresh.SetUpdate(&freshLink.update);
    fresh.InitUploader();
    QTest::mouseClick(Find<QPushButton>(fresh, "btnLoadFile"), Qt::LeftButton);
    EXPECT_EQ(Operations(freshDialogs), QStringList{"AskFirmwareFile"});
    EXPECT_TRUE(Find<QLineEdit>(fresh, "edFilename")->text().isEmpty());
    EXPECT_FALSE(Find<QPushButton>(fresh, "btnStart")->isEnabled());
    // Start from code all the same: no file was chosen.
    fresh.btnStartClick();
    EXPECT_EQ(Messages(freshDialogs, "ShowUploadError"), QStringList{"No HEX file loaded"});
    // No mode change reached the port, so the upload stopped before entering upload mode.
    EXPECT_TRUE(freshPort.modes.empty());
}

TEST_F(UploaderWidget, TypingIntoTheFileNameChangesNothing) {
    const QString path = WriteHex(Pattern(16));
    Choose(path);
    auto* ed = Ctl<QLineEdit>("edFilename");
    ed->setFocus();
    // The typed text does not appear in the edit, so the path can only come from the dialog.
    QTest::keyClicks(ed, "other.hex");
    EXPECT_EQ(ed->text(), "TQ-6.hex");
    ClickStart();
    EXPECT_TRUE(StartedWith(path));
    EXPECT_EQ(Message(), "Update complete");
}

TEST_F(UploaderWidget, LoadWorksFromTheKeyboard) {
    dialogs.firmwareFiles.push_back(WriteHex(Pattern(16)));
    auto* load = Ctl<QPushButton>("btnLoadFile");
    load->setFocus();
    // Space activates a focused QPushButton just as a click does.
    QTest::keyClick(load, Qt::Key_Space);
    EXPECT_EQ(Operations(dialogs), QStringList{"AskFirmwareFile"});
    EXPECT_TRUE(Ctl<QPushButton>("btnStart")->isEnabled());
}

TEST_F(UploaderWidget, LoadHexFileReportsAMissingFile) {
    const QString path = dir.filePath("TQ-6-gone.hex");
    // Called directly, with no dialog and no Start involved.
    frame.LoadHexFile(path);
    EXPECT_EQ(Operations(dialogs), QStringList{"ReportError"});
    EXPECT_EQ(Messages(dialogs, "ReportError"), QStringList{"File not found: " + path});
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(UploaderWidget, LoadHexFileReadsTheImage) {
    // 0x1001 bytes, a good file with no dialog expected.
    frame.LoadHexFile(WriteHex(Pattern(0x1001)));
    EXPECT_TRUE(dialogs.calls.empty()) << "a good file is taken without a word";
    // It is read, not only found: a damaged record is reported with its line.
    const QString damaged = dir.filePath("TQ-6-damaged.hex");
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(":0100000012ED\r\n:0100010034CB\r\n:00000001FF\r\n");
    f.close();
    frame.LoadHexFile(damaged);
    EXPECT_EQ(Messages(dialogs, "ReportError"),
              QStringList{"TQ-6-damaged.hex line 2: bad checksum (record has CB, computed CA)"});
}

TEST_F(UploaderWidget, StartWithoutPortOrFile) {
    // Without a file Start cannot be clicked; the main window may still call it.
    ClickStart();
    // Start is disabled with no file, so the click opens no box.
    EXPECT_TRUE(dialogs.calls.empty());
    port.SetOpen(false);
    frame.btnStartClick();
    // With the port closed and no file, only the port is reported, so the port is checked before
    // the file.
    EXPECT_EQ(Messages(dialogs, "ShowUploadError"), QStringList{"No COM port open"});
    port.SetOpen(true);
    frame.btnStartClick();
    EXPECT_EQ(Messages(dialogs, "ShowUploadError"),
              (QStringList{"No COM port open", "No HEX file loaded"}));
    // Errors go to a dialog box; the message label stays hidden.
    EXPECT_FALSE(Ctl<QLabel>("lblMessage")->isVisible());
    // With a file chosen, the click finds the port closed.
    Choose(WriteHex(Pattern(16)));
    port.SetOpen(false);
    ClickStart();
    EXPECT_EQ(Messages(dialogs, "ShowUploadError"),
              (QStringList{"No COM port open", "No HEX file loaded", "No COM port open"}));
    EXPECT_TRUE(port.modes.empty());
    EXPECT_TRUE(port.sent.empty());
    // Nothing was sent, no mode was changed and nothing was logged, so the port check comes before
    // any work.
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(UploaderWidget, WholeUploadThroughTheFrame) {
    QSignalSpy ended(&frame, &TfrmUploader::UploadEnded);
    const std::vector<std::uint8_t> data = Pattern(0x300);
    const QString path = WriteHex(data);
    Choose(path);
    auto* group = Ctl<QGroupBox>("GroupBox1");
    auto* start = Ctl<QPushButton>("btnStart");
    auto* cancel = Ctl<QPushButton>("btnCancel");
    auto* gbProgress = Ctl<QGroupBox>("gbProgress");
    auto* bar = Ctl<FlashProgressBar>("pbProgress");
    auto* message = Ctl<QLabel>("lblMessage");
    bool checked = false;
    // Called for each command the fake port receives; the 'P' command is used to look at the frame
    // in the middle of an upload.
    port.onSend = [&](const Bytes& cmd) {
        if (cmd == Bytes{'P'}) {
            checked = true;
            EXPECT_FALSE(group->isEnabled());
            EXPECT_FALSE(start->isEnabled());
            EXPECT_TRUE(cancel->isVisible());
            EXPECT_TRUE(cancel->isEnabled());
            EXPECT_TRUE(gbProgress->isVisible());
            EXPECT_EQ(gbProgress->title(), "Writing data");
            EXPECT_EQ(bar->barColor(), QColor("#008000"));
            // Three pages, with a bar maximum of four.
            EXPECT_EQ(bar->maximum(), 4);
            EXPECT_TRUE(frame.UploadActive());
        }
    };
    ClickStart();
    EXPECT_TRUE(checked);
    // Upload mode is entered once and left once, even on success.
    EXPECT_EQ(port.modes, (std::vector<bool>{true, false}));
    EXPECT_EQ(message->text(), "Update complete");
    EXPECT_EQ(Background(message), QColor("#00FF00"));
    EXPECT_TRUE(message->isVisible());
    EXPECT_FALSE(gbProgress->isVisible());
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(group->isEnabled());
    EXPECT_TRUE(start->isEnabled());
    EXPECT_TRUE(cancel->isHidden());
    EXPECT_FALSE(frame.UploadActive());
    EXPECT_TRUE(port.boot.Flash == Flashed(data));
    EXPECT_TRUE(port.boot.Exited);
    EXPECT_EQ(ended.count(), 1);
    ASSERT_EQ(LogLines().size(), 2);
    // 0x300 bytes take three pages of the flash (the bar counts one more).
    EXPECT_EQ(LogLines().first(), StartLine(path, 3));
    EXPECT_TRUE(LogLines().last().startsWith("Firmware update complete: "))
        << LogLines().last().toStdString();
    // Errors or progress during the upload show in the frame, never in a box.
    EXPECT_EQ(Operations(dialogs), QStringList{"AskFirmwareFile"}) << "no box during the upload";
}

// What the frame shows at one moment of an upload.
struct Look {
    QString caption; // gbProgress's title
    QColor bar;
    int maximum = -1;
    QString message;
    QColor messageColour;
    bool progressShown = false;
    bool messageShown = false;
    bool cancelShown = false;
    bool fileGroupEnabled = true;
};

// Records the frame at the first tick of the wait and at the first command of each kind. It
// compares each record against a table, then checks the order of PhaseChanged captions.
TEST_F(UploaderWidget, EachPhaseShowsItsCaptionColoursAndTexts) {
    QSignalSpy phases(&frame, &TfrmUploader::PhaseChanged);
    // 0x180 bytes: two pages, shown as "of 2".
    Choose(WriteHex(Pattern(0x180, 6)));
    auto* gbProgress = Ctl<QGroupBox>("gbProgress");
    auto* bar = Ctl<FlashProgressBar>("pbProgress");
    auto* message = Ctl<QLabel>("lblMessage");
    std::map<std::string, Look> first; // by the command on the wire, or "tick" while waiting
    const auto note = [&](const std::string& when) {
        // Only the first occurrence of each key is kept, so later commands of the same kind do not
        // overwrite the record.
        if (first.count(when))
            return;
        // Aggregate initialisation fills fields in declaration order, so this list must follow
        // Look's member order.
        first[when] = {gbProgress->title(),
                       bar->barColor(),
                       bar->maximum(),
                       message->text(),
                       Background(message),
                       gbProgress->isVisible(),
                       message->isVisible(),
                       Ctl<QPushButton>("btnCancel")->isVisible(),
                       Ctl<QGroupBox>("GroupBox1")->isEnabled()};
    };
    // The prompt comes on a tick of the wait: the wait is seen on that tick.
    QObject::connect(&timer, &QTimer::timeout, &frame, [&] {
        // While the upload is active and nothing has been sent yet, the frame is in the wait for
        // the Program button.
        if (frame.UploadActive() && port.sent.empty() && !message->isHidden())
            note("tick");
    });
    // The key is the first byte of each command, for example "c" or "R".
    port.onSend = [&](const Bytes& cmd) { note(std::string(1, char(cmd.at(0)))); };
    ClickStart();
    ASSERT_EQ(Message(), "Update complete");

    const QColor yellow("#FFFF00"), red("#FF0000"), green("#008000");
    struct Expected {
        const char* when;
        const char* caption;
        QColor bar;
        int maximum;
        const char* message;
        bool cancel;
    };
    // During verification the bar's maximum is the byte count, 0x180, rather than the page count.
    const Expected expected[] = {
        {"tick", "Waiting for button press", red, 200,
         "Press Program button on PX-2 to start upload", true},
        {"P", "Writing data", green, 2, "Press Program button on PX-2 to start upload", true},
        {"e", "Writing data", green, 2, "Initializing...", true},
        {"c", "Writing data", green, 2, "Writing page 0 of 2", true},
        {"R", "Reading back data", green, 2, "Reading page 0 of 2", true},
        // The exit goes out after the comparison: no cancel is taken any more.
        {"E", "Verifying data", green, 0x180, "Verifying data...", false},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.when);
        // An ASSERT here keeps at() below from throwing when a key was never recorded.
        ASSERT_EQ(first.count(e.when), 1u);
        const Look& look = first.at(e.when);
        EXPECT_EQ(look.caption, e.caption);
        EXPECT_EQ(look.bar, e.bar);
        EXPECT_EQ(look.maximum, e.maximum);
        EXPECT_EQ(look.message, e.message);
        EXPECT_EQ(look.messageColour, yellow);
        EXPECT_TRUE(look.progressShown);
        EXPECT_TRUE(look.messageShown);
        EXPECT_EQ(look.cancelShown, e.cancel);
        EXPECT_FALSE(look.fileGroupEnabled);
    }
    QStringList captions;
    // Each caption appears once and in phase order.
    for (const QList<QVariant>& args : phases)
        captions << args.at(0).toString();
    EXPECT_EQ(captions, (QStringList{"Waiting for button press", "Writing data",
                                     "Reading back data", "Verifying data"}));
    EXPECT_EQ(Background(message), QColor("#00FF00"));
    EXPECT_FALSE(gbProgress->isVisible());
}

// Verified, but the exit command did not go out: the controller was not told to leave its
// boot loader, so the comparison's text stays, as progress.
TEST_F(UploaderWidget, ExitNotSentKeepsTheVerifyingText) {
    Choose(WriteHex(Pattern(0x100)));
    port.onSend = [&](const Bytes& cmd) {
        // Closing the port just as the exit command is sent keeps it from going out.
        if (cmd == Bytes{'E'})
            port.SetOpen(false);
    };
    ClickStart();
    auto* message = Ctl<QLabel>("lblMessage");
    EXPECT_EQ(message->text(), "Verifying data...");
    EXPECT_EQ(Background(message), QColor("#FFFF00"));
    EXPECT_TRUE(message->isVisible());
    EXPECT_FALSE(Ctl<QGroupBox>("gbProgress")->isVisible());
    EXPECT_TRUE(Ctl<QPushButton>("btnCancel")->isHidden());
    EXPECT_TRUE(Ctl<QGroupBox>("GroupBox1")->isEnabled());
    EXPECT_EQ(Ctl<FlashProgressBar>("pbProgress")->value(), 0);
    EXPECT_EQ(port.modes, (std::vector<bool>{true, false}));
    // The progress text still says the image was verified.
    ASSERT_TRUE(frame.Progress().contains("verified")) << frame.Progress().toStdString();

    // Start without a port: the box says so, and the last upload's message stays as it was.
    ClickStart();
    EXPECT_EQ(Messages(dialogs, "ShowUploadError"), QStringList{"No COM port open"});
    EXPECT_EQ(message->text(), "Verifying data...");
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(Background(message), QColor("#FFFF00"));
}

TEST_F(UploaderWidget, PromptTimeoutWithARealEventLoop) {
    // The fake boot loader never prompts, so the frame must give up after its wait.
    port.promptOnUploadMode = false;
    Choose(WriteHex(Pattern(0x100)));
    ClickStart();
    EXPECT_EQ(Message(), "Failed to enter program mode");
    EXPECT_EQ(Background(Ctl<QLabel>("lblMessage")), QColor("#FF0000"));
    EXPECT_TRUE(port.sent.empty());
    EXPECT_EQ(port.modes, (std::vector<bool>{true, false}));
    // 10 s at 50 ms a tick is 200 ticks; at least one more shows the prompt stayed up for the
    // whole wait.
    EXPECT_GE(ticksAsked, 201) << "the operator had the whole 10 s to press Program";
    ASSERT_FALSE(LogLines().isEmpty());
    EXPECT_EQ(LogLines().last(),
              "Upload failed: no prompt from the boot loader within 10 s; was Program pressed?");
}

TEST_F(UploaderWidget, CancelButtonEndsTheUpload) {
    QSignalSpy ended(&frame, &TfrmUploader::UploadEnded);
    Choose(WriteHex(Pattern(0x400)));
    auto* cancel = Ctl<QPushButton>("btnCancel");
    port.onSend = [&](const Bytes&) {
        // singleShot(0) posts the click so that it runs from the event loop after this send
        // returns, not nested inside it.
        if (port.sent.size() == 40)
            QTimer::singleShot(0, cancel, [cancel] { QTest::mouseClick(cancel, Qt::LeftButton); });
    };
    ClickStart();
    EXPECT_EQ(Message(),
              "Upload cancelled: the controller stays in its boot loader until a new upload");
    EXPECT_EQ(Background(Ctl<QLabel>("lblMessage")), QColor("#FF0000"));
    // The cancel takes effect within a few commands of the 40th.
    EXPECT_LT(port.sent.size(), 45u);
    EXPECT_FALSE(port.boot.Exited);
    EXPECT_EQ(port.modes, (std::vector<bool>{true, false}));
    EXPECT_TRUE(cancel->isHidden());
    EXPECT_TRUE(Ctl<QPushButton>("btnStart")->isEnabled());
    EXPECT_EQ(ended.count(), 1);
    // What stopped it, then how to finish the update, which Resume does.
    ASSERT_GE(LogLines().size(), 2);
    // The second-to-last log line names, through LastLoadStep, the step that was on the wire when
    // the upload stopped.
    EXPECT_EQ(LogLines()[LogLines().size() - 2], "Upload cancelled after " +
                                                     LastLoadStep(port.sent) +
                                                     "; the controller stays in its boot loader");
    EXPECT_TRUE(
        LogLines().last().startsWith("The controller is probably still in its boot loader"));
    // isVisibleTo asks whether Resume would show if the frame is shown, independent of the frame's
    // own state.
    EXPECT_TRUE(Ctl<QPushButton>("btnResume")->isVisibleTo(&frame));

    // and the next upload runs in full
    port.onSend = nullptr;
    ClickStart();
    EXPECT_EQ(Message(), "Update complete");
    EXPECT_TRUE(LogLines().last().startsWith("Firmware update complete: "));
    EXPECT_TRUE(Ctl<QPushButton>("btnResume")->isHidden());
}

TEST_F(UploaderWidget, CancelUploadEndsItForAClosingWindow) {
    // What the main window does when the operator confirms closing during an upload.
    Choose(WriteHex(Pattern(0x400)));
    bool closeAfterEnd = false;
    // When UploadEnded is emitted, UploadActive must already be false so that a closing window can
    // proceed.
    QObject::connect(&frame, &TfrmUploader::UploadEnded, &frame,
                     [&] { closeAfterEnd = !frame.UploadActive(); });
    port.onSend = [&](const Bytes&) {
        // CancelUpload is called synchronously from inside the 100th send.
        if (port.sent.size() == 100)
            frame.CancelUpload();
    };
    ClickStart();
    EXPECT_TRUE(closeAfterEnd);
    // Exactly 100 commands: nothing more is sent after the cancel.
    EXPECT_EQ(port.sent.size(), 100u);
    EXPECT_EQ(port.modes, (std::vector<bool>{true, false}));
    ASSERT_GE(LogLines().size(), 2);
    // LastLoadStep gives word 0x0030 when 48 'C' commands come before the final 'c'.
    EXPECT_EQ(LogLines()[LogLines().size() - 2],
              "Upload cancelled after load low byte at word 0x0030; the controller stays in its "
              "boot loader");
}

TEST_F(UploaderWidget, MissingFileAtStartIsShownInRedAndUnlocks) {
    const QString path = WriteHex(Pattern(16));
    Choose(path);
    // The file disappears between choosing and Start, so it is missing at read time.
    QFile::remove(path);
    ClickStart();
    auto* message = Ctl<QLabel>("lblMessage");
    EXPECT_EQ(message->text(), "File not found: " + path);
    EXPECT_EQ(Background(message), QColor("#FF0000"));
    // a screen reader reads the message itself, and hears that it is a failure
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(message);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(QAccessible::Name), "File not found: " + path);
    // The failure is given to screen readers through the description as well as through the red
    // colour.
    EXPECT_EQ(message->accessibleDescription(), "failed");
    EXPECT_TRUE(port.sent.empty());
    // Upload mode is entered and left again even though the file read fails.
    EXPECT_EQ(port.modes, (std::vector<bool>{true, false}));
    EXPECT_TRUE(Ctl<QPushButton>("btnStart")->isEnabled());
    EXPECT_EQ(Operations(dialogs), QStringList{"AskFirmwareFile"}) << "shown in the frame, no box";
}

TEST(UploadLook, ColoursAreNamedAsHashRrggbb) {
    // Names are written as "#RRGGBB" in upper case.
    EXPECT_EQ(RgbName(colours::kProgress), "#FFFF00");
    EXPECT_EQ(RgbName(colours::kWriteBar), "#008000");
    EXPECT_EQ(RgbName(colours::kInitialBar), "#66A3E2");
}

// --- the progress bar ---

TEST(FlashProgressBar, KeepsItsValueWithinRange) {
    // The bar clamps its value into the range and keeps the range consistent.
    FlashProgressBar bar;
    bar.setRange(0, 100);
    bar.setValue(150);
    EXPECT_EQ(bar.value(), 100);
    bar.setValue(-5);
    EXPECT_EQ(bar.value(), 0);
    bar.setValue(30);
    // Lowering the maximum below the value pulls the value down to it.
    bar.setMaximum(10);
    EXPECT_EQ(bar.value(), 10);
    bar.setMaximum(200);
    bar.setValue(201);
    EXPECT_EQ(bar.value(), 200);
    // A minimum above the maximum raises the maximum and the value with it.
    bar.setMinimum(300);
    EXPECT_EQ(bar.minimum(), 300);
    EXPECT_EQ(bar.maximum(), 300);
    EXPECT_EQ(bar.value(), 300);
    // With an empty range, the bar fills nothing.
    bar.setRange(0, 0);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(bar.filledWidth(100), 0);
}

TEST(FlashProgressBar, FillFollowsTheValue) {
    FlashProgressBar bar;
    bar.setRange(0, 200);
    bar.setValue(50);
    // 50 of 200 is a quarter, and a quarter of 100 px is 25.
    EXPECT_EQ(bar.filledWidth(100), 25);
    bar.setValue(200);
    EXPECT_EQ(bar.filledWidth(100), 100);
    EXPECT_EQ(bar.valueText(), "100%");
}

TEST(FlashProgressBar, ValuesScheduleOnePaintAndTheTextureIsCached) {
    FlashProgressBar bar;
    bar.resize(300, 20);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // Lets the first paints and the first texture build happen before counting.
    QCoreApplication::processEvents();
    const quint64 paints = bar.paintCount();
    const quint64 builds = bar.textureBuilds();
    EXPECT_GE(paints, 1u);
    EXPECT_EQ(builds, 1u);

    bar.setRange(0, 0xFFFF);
    // 65536 calls to setValue, none of which may paint directly.
    for (int i = 0; i <= 0xFFFF; ++i)
        bar.setValue(i);
    EXPECT_EQ(bar.paintCount(), paints) << "setting values never paints by itself";
    QCoreApplication::processEvents();
    // The pending updates collapse into one or two paints.
    EXPECT_LE(bar.paintCount(), paints + 2);
    EXPECT_GT(bar.paintCount(), paints);
    EXPECT_EQ(bar.textureBuilds(), builds) << "same size: the texture is reused";

    bar.resize(400, 20);
    QCoreApplication::processEvents();
    // A new size builds the texture once more.
    EXPECT_EQ(bar.textureBuilds(), builds + 1);
}

TEST(FlashProgressBar, TextureIsDarkAndVaried) {
    FlashProgressBar bar;
    bar.resize(120, 16);
    // The bar is never shown; grab still renders it. A value of 0 means only the background
    // texture is drawn.
    bar.setValue(0);
    const QImage img = bar.grab().toImage();
    QSet<QRgb> colours;
    for (int x = 2; x < 118; ++x) {
        const QColor c = img.pixelColor(x, 8);
        EXPECT_LE(c.red(), 0x2F);
        // The lower bound is 47 × 4000 / 5000 = 37 in integer division, minus 1, so each red
        // channel lies between 36 and 47.
        EXPECT_GE(c.red(), 0x2F * 4000 / 5000 - 1);
        colours.insert(c.rgb());
    }
    // More than three distinct colours across the 116 sampled pixels make the texture varied
    // rather than flat.
    EXPECT_GT(colours.size(), 3);
}

TEST(FlashProgressBar, IsAProgressBarToAssistiveTechnology) {
    FlashProgressBar bar;
    bar.setRange(0, 200);
    bar.setValue(50);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&bar);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::ProgressBar);
    EXPECT_EQ(iface->text(QAccessible::Name), "Upload progress");
    // 50 of 200 shows as "25%", while the value interface reports the raw numbers.
    EXPECT_EQ(iface->text(QAccessible::Value), "25%");
    QAccessibleValueInterface* value = iface->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 50);
    EXPECT_EQ(value->maximumValue().toInt(), 200);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing tests returns before the QApplication is built, so no display is needed.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS(); // test discovery needs no display
    // Runs before the QApplication is constructed, which is when Qt picks its platform.
    UseOffscreenUnlessChosen();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
