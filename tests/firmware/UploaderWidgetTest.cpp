#include "FakeBootLoaderPort.h"
#include "FlashProgressBar.h"
#include "QuietOffscreen.h"
#include "Uploader.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tq6;
using namespace tq6::testing;

namespace {

// The frame with its open dialog and message box replaced.
class TestUploader : public TfrmUploader {
public:
    QString nextChoice; // empty: the operator cancels
    int dialogRuns = 0;
    QStringList loaderErrors;

protected:
    QString chooseFile() override {
        ++dialogRuns;
        return nextChoice;
    }
    void showLoaderError(const QString& text) override { loaderErrors << text; }
};

template <typename T> T* Find(QWidget* root, const char* name) {
    T* w = root->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

QColor Background(QWidget* w) {
    return w->palette().color(QPalette::Window);
}

class UploaderWidget : public ::testing::Test {
protected:
    void SetUp() override {
        frame.InitUploader();
        frame.SetFrameColor(QColor(0xFF, 0xE4, 0xB5));
        frame.SetPort(&port);
        frame.SetErrorDialog([this](const QString& text) { errors << text; });
        frame.resize(480, 320);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        // The main window's 50 ms timer, made faster so that timeouts pass quickly.
        QObject::connect(&timer, &QTimer::timeout, &frame, [this] {
            frame.UploaderTick();
            port.Tick();
        });
        timer.start(1);
    }

    QString WriteHex(const std::vector<std::uint8_t>& data, const QString& name = "TQ-6.hex") {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(HexText(data)));
        return path;
    }
    void Choose(const QString& path) {
        frame.nextChoice = path;
        QTest::mouseClick(frame.btnLoadFile, Qt::LeftButton);
    }

    QTemporaryDir dir;
    TestUploader frame;
    FakeBootLoaderPort port{&frame};
    QTimer timer;
    QStringList errors;
};

} // namespace

TEST_F(UploaderWidget, ControlsAsOnTheForm) {
    EXPECT_EQ(frame.objectName(), "frmUploader1");
    Find<QFrame>(&frame, "Panel1");
    auto* gbFirmware = Find<QGroupBox>(&frame, "gbFirmware");
    EXPECT_EQ(gbFirmware->title(), "Firmware Update");
    EXPECT_EQ(Background(gbFirmware), QColor("#FFE4B5"));
    EXPECT_EQ(Find<QGroupBox>(gbFirmware, "GroupBox1")->title(), "Firmware File ");
    auto* ed = Find<QLineEdit>(gbFirmware, "edFilename");
    EXPECT_TRUE(ed->text().isEmpty());
    EXPECT_EQ(Find<QPushButton>(gbFirmware, "btnLoadFile")->text(), "Load");
    auto* start = Find<QPushButton>(gbFirmware, "btnStart");
    EXPECT_EQ(start->text(), "Start");
    EXPECT_FALSE(start->isEnabled());
    auto* msg = Find<QLabel>(gbFirmware, "lblMessage");
    EXPECT_FALSE(msg->isVisible());
    EXPECT_TRUE(msg->alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(msg->autoFillBackground());
    EXPECT_EQ(Background(msg), QColor("#FFFF00"));
    auto* gbProgress = Find<QGroupBox>(gbFirmware, "gbProgress");
    EXPECT_FALSE(gbProgress->isVisible());
    auto* bar = Find<FlashProgressBar>(gbProgress, "pbProgress");
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 30);
    EXPECT_EQ(bar->barColor(), QColor("#66A3E2"));
    EXPECT_EQ(bar->backgroundColor(), QColor("#2F2F2F"));
    auto* cancel = Find<QPushButton>(gbProgress, "btnCancel");
    EXPECT_TRUE(cancel->isHidden());
    for (QWidget* w :
         {static_cast<QWidget*>(ed), static_cast<QWidget*>(frame.btnLoadFile),
          static_cast<QWidget*>(start), static_cast<QWidget*>(cancel), static_cast<QWidget*>(bar)})
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    for (QWidget* w : {static_cast<QWidget*>(ed), static_cast<QWidget*>(frame.btnLoadFile),
                       static_cast<QWidget*>(start), static_cast<QWidget*>(cancel)})
        EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus) << w->objectName().toStdString();
}

TEST_F(UploaderWidget, ChoosingAFileEnablesStart) {
    const QString path = WriteHex(Pattern(16), "TQ-6-v2.hex");
    Choose(path);
    EXPECT_EQ(frame.dialogRuns, 1);
    EXPECT_EQ(frame.edFilename->text(), "TQ-6-v2.hex");
    EXPECT_EQ(frame.HexFileName(), path);
    EXPECT_TRUE(frame.HexFileChosen());
    EXPECT_TRUE(frame.btnStart->isEnabled());
    EXPECT_EQ(frame.Engine().Image.PageCount, 0) << "choosing does not read the file";
}

TEST_F(UploaderWidget, CancellingTheDialogChangesNothing) {
    const QString path = WriteHex(Pattern(16));
    Choose(path);
    Choose(QString());
    EXPECT_EQ(frame.dialogRuns, 2);
    EXPECT_EQ(frame.edFilename->text(), "TQ-6.hex");
    EXPECT_EQ(frame.HexFileName(), path);
    EXPECT_TRUE(frame.btnStart->isEnabled());

    TestUploader fresh;
    fresh.InitUploader();
    QTest::mouseClick(fresh.btnLoadFile, Qt::LeftButton);
    EXPECT_EQ(fresh.dialogRuns, 1);
    EXPECT_TRUE(fresh.edFilename->text().isEmpty());
    EXPECT_FALSE(fresh.HexFileChosen());
    EXPECT_FALSE(fresh.btnStart->isEnabled());
}

TEST_F(UploaderWidget, TypingIntoTheFileNameChangesNothing) {
    const QString path = WriteHex(Pattern(16));
    Choose(path);
    frame.edFilename->setFocus();
    QTest::keyClicks(frame.edFilename, "other.hex");
    EXPECT_EQ(frame.edFilename->text(), "TQ-6.hex");
    EXPECT_EQ(frame.HexFileName(), path);
}

TEST_F(UploaderWidget, LoadWorksFromTheKeyboard) {
    frame.nextChoice = WriteHex(Pattern(16));
    frame.btnLoadFile->setFocus();
    QTest::keyClick(frame.btnLoadFile, Qt::Key_Space);
    EXPECT_EQ(frame.dialogRuns, 1);
    EXPECT_TRUE(frame.btnStart->isEnabled());
}

TEST_F(UploaderWidget, LoadHexFileReportsAMissingFile) {
    const QString path = dir.filePath("TQ-6-gone.hex");
    frame.LoadHexFile(path);
    EXPECT_EQ(frame.loaderErrors, QStringList{"File not found: " + path});
    EXPECT_EQ(frame.Engine().Image.PageCount, 0);
}

TEST_F(UploaderWidget, LoadHexFileReadsTheImage) {
    frame.LoadHexFile(WriteHex(Pattern(0x1001)));
    EXPECT_TRUE(frame.loaderErrors.isEmpty());
    EXPECT_EQ(frame.Engine().Image.ImageExtent, 0x1001);
    EXPECT_EQ(frame.Engine().Image.PageCount, 17);
}

TEST_F(UploaderWidget, StartWithoutPortOrFile) {
    port.open = false;
    frame.btnStartClick();
    EXPECT_EQ(errors, QStringList{"No COM port open"});
    port.open = true;
    frame.btnStartClick();
    EXPECT_EQ(errors, (QStringList{"No COM port open", "No HEX file loaded"}));
    EXPECT_TRUE(port.modes.empty());
}

TEST_F(UploaderWidget, WholeUploadThroughTheFrame) {
    QSignalSpy ended(&frame, &TfrmUploader::UploadEnded);
    Choose(WriteHex(Pattern(0x300)));
    bool checked = false;
    port.onSend = [&](const Bytes& cmd) {
        if (cmd == Bytes{'P'}) {
            checked = true;
            EXPECT_FALSE(frame.GroupBox1->isEnabled());
            EXPECT_FALSE(frame.btnStart->isEnabled());
            EXPECT_TRUE(frame.btnCancel->isVisible());
            EXPECT_TRUE(frame.btnCancel->isEnabled());
            EXPECT_TRUE(frame.gbProgress->isVisible());
            EXPECT_EQ(frame.gbProgress->title(), "Writing data");
            EXPECT_EQ(frame.pbProgress->barColor(), QColor("#008000"));
            EXPECT_EQ(frame.pbProgress->maximum(), 4);
            EXPECT_TRUE(frame.UploadActive());
        }
    };
    QTest::mouseClick(frame.btnStart, Qt::LeftButton);
    EXPECT_TRUE(checked);
    EXPECT_EQ(port.modes, (std::vector<bool>{true, false}));
    EXPECT_EQ(frame.lblMessage->text(), "Update complete");
    EXPECT_EQ(Background(frame.lblMessage), QColor("#00FF00"));
    EXPECT_TRUE(frame.lblMessage->isVisible());
    EXPECT_FALSE(frame.gbProgress->isVisible());
    EXPECT_EQ(frame.pbProgress->value(), 0);
    EXPECT_TRUE(frame.GroupBox1->isEnabled());
    EXPECT_TRUE(frame.btnStart->isEnabled());
    EXPECT_TRUE(frame.btnCancel->isHidden());
    EXPECT_FALSE(frame.UploadActive());
    EXPECT_TRUE(port.boot.Flash == frame.Engine().Image.FirmwareImage);
    EXPECT_TRUE(port.boot.Exited);
    EXPECT_EQ(ended.count(), 1);
}

TEST_F(UploaderWidget, PromptTimeoutWithARealEventLoop) {
    port.promptOnUploadMode = false;
    Choose(WriteHex(Pattern(0x100)));
    frame.btnStartClick();
    EXPECT_EQ(frame.lblMessage->text(), "Failed to enter program mode");
    EXPECT_EQ(Background(frame.lblMessage), QColor("#FF0000"));
    EXPECT_TRUE(port.sent.empty());
    EXPECT_EQ(port.modes, (std::vector<bool>{true, false}));
    EXPECT_GE(frame.Engine().TickCount, 201);
}

TEST_F(UploaderWidget, CancelButtonEndsTheUpload) {
    QSignalSpy ended(&frame, &TfrmUploader::UploadEnded);
    Choose(WriteHex(Pattern(0x400)));
    port.onSend = [&](const Bytes&) {
        if (port.sent.size() == 40)
            QTimer::singleShot(0, frame.btnCancel,
                               [this] { QTest::mouseClick(frame.btnCancel, Qt::LeftButton); });
    };
    frame.btnStartClick();
    EXPECT_EQ(frame.lblMessage->text(),
              "Upload cancelled: the controller stays in its boot loader until a new upload");
    EXPECT_EQ(Background(frame.lblMessage), QColor("#FF0000"));
    EXPECT_LT(port.sent.size(), 45u);
    EXPECT_FALSE(port.boot.Exited);
    EXPECT_EQ(port.modes, (std::vector<bool>{true, false}));
    EXPECT_TRUE(frame.btnCancel->isHidden());
    EXPECT_TRUE(frame.btnStart->isEnabled());
    EXPECT_EQ(ended.count(), 1);

    // and the next upload runs in full
    port.onSend = nullptr;
    frame.btnStartClick();
    EXPECT_EQ(frame.lblMessage->text(), "Update complete");
}

TEST_F(UploaderWidget, CancelUploadEndsItForAClosingWindow) {
    // What the main window does when the operator confirms closing during an upload.
    Choose(WriteHex(Pattern(0x400)));
    bool closeAfterEnd = false;
    QObject::connect(&frame, &TfrmUploader::UploadEnded, &frame,
                     [&] { closeAfterEnd = !frame.UploadActive(); });
    port.onSend = [&](const Bytes&) {
        if (port.sent.size() == 100)
            frame.CancelUpload();
    };
    frame.btnStartClick();
    EXPECT_TRUE(closeAfterEnd);
    EXPECT_EQ(port.sent.size(), 100u);
    EXPECT_EQ(port.modes, (std::vector<bool>{true, false}));
}

TEST_F(UploaderWidget, MissingFileAtStartIsShownInRedAndUnlocks) {
    const QString path = WriteHex(Pattern(16));
    Choose(path);
    QFile::remove(path);
    frame.btnStartClick();
    EXPECT_EQ(frame.lblMessage->text(), "File not found: " + path);
    EXPECT_EQ(Background(frame.lblMessage), QColor("#FF0000"));
    // a screen reader reads the message itself, and hears that it is a failure
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(frame.lblMessage);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(QAccessible::Name), "File not found: " + path);
    EXPECT_EQ(frame.lblMessage->accessibleDescription(), "failed");
    EXPECT_TRUE(port.sent.empty());
    EXPECT_EQ(port.modes, (std::vector<bool>{true, false}));
    EXPECT_TRUE(frame.btnStart->isEnabled());
}

// --- the progress bar ---

TEST(FlashProgressBar, KeepsItsValueWithinRange) {
    FlashProgressBar bar;
    bar.setRange(0, 100);
    bar.setValue(150);
    EXPECT_EQ(bar.value(), 100);
    bar.setValue(-5);
    EXPECT_EQ(bar.value(), 0);
    bar.setValue(30);
    bar.setMaximum(10);
    EXPECT_EQ(bar.value(), 10);
    bar.setMaximum(200);
    bar.setValue(201);
    EXPECT_EQ(bar.value(), 200);
    bar.setMinimum(300);
    EXPECT_EQ(bar.minimum(), 300);
    EXPECT_EQ(bar.maximum(), 300);
    EXPECT_EQ(bar.value(), 300);
    bar.setRange(0, 0);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(bar.filledWidth(100), 0);
}

TEST(FlashProgressBar, FillFollowsTheValue) {
    FlashProgressBar bar;
    bar.setRange(0, 200);
    bar.setValue(50);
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
    QCoreApplication::processEvents();
    const quint64 paints = bar.paintCount();
    const quint64 builds = bar.textureBuilds();
    EXPECT_GE(paints, 1u);
    EXPECT_EQ(builds, 1u);

    bar.setRange(0, 0xFFFF);
    for (int i = 0; i <= 0xFFFF; ++i)
        bar.setValue(i);
    EXPECT_EQ(bar.paintCount(), paints) << "setting values never paints by itself";
    QCoreApplication::processEvents();
    EXPECT_LE(bar.paintCount(), paints + 2);
    EXPECT_GT(bar.paintCount(), paints);
    EXPECT_EQ(bar.textureBuilds(), builds) << "same size: the texture is reused";

    bar.resize(400, 20);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.textureBuilds(), builds + 1);
}

TEST(FlashProgressBar, TextureIsDarkAndVaried) {
    FlashProgressBar bar;
    bar.resize(120, 16);
    bar.setValue(0);
    const QImage img = bar.grab().toImage();
    QSet<QRgb> colours;
    for (int x = 2; x < 118; ++x) {
        const QColor c = img.pixelColor(x, 8);
        EXPECT_LE(c.red(), 0x2F);
        EXPECT_GE(c.red(), 0x2F * 4000 / 5000 - 1);
        colours.insert(c.rgb());
    }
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
    EXPECT_EQ(iface->text(QAccessible::Value), "25%");
    QAccessibleValueInterface* value = iface->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 50);
    EXPECT_EQ(value->maximumValue().toInt(), 200);
}

namespace {} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS(); // test discovery needs no display
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QuietOffscreenWarnings();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
