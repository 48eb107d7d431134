#include "DialogTestUtil.h"
#include "MainForm.h"
#include "MessageCodes.h"
#include "ModalDialogs.h"
#include "RadioPage.h"
#include "ScriptedPeer.h"
#include "WindowTestUtil.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace tq6;

namespace {
constexpr std::uint8_t kRadio1 = 0x19;

} // namespace

// The Radio page in the real window, with the real dialogs, against a scripted controller on a
// pseudo-terminal.
class RadioEndToEndTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedPeer> peer;
    std::unique_ptr<TfmMain> w;
    std::unique_ptr<ModalDialogs> dialogs;

private slots:
    void init() {
        peer = std::make_unique<ScriptedPeer>();
        QVERIFY(peer->ok());
        TfmMain::Options o;
        o.enumeratePorts = [] { return QStringList(); };
        o.extraPorts = {peer->devicePath()};
        o.programPath = "/opt/tq6/tq6config";
        w = std::make_unique<TfmMain>(o);
        dialogs = std::make_unique<ModalDialogs>(w.get());
        w->setDialogs(dialogs.get());
        w->Timer1->stop(); // no polls in the way
        w->show();
        QVERIFY(ClickPort(*w, peer->devicePath()));
    }
    void cleanup() {
        dialogs.reset();
        w.reset();
        peer.reset();
    }

    // The operator saves an Icom setup with FF; the controller starts its search, then finds
    // the radio while the search notice is still open.
    void civAutoDetect() {
        RadioPage* page = w->radioPage;
        peer->onRequest(code(Msg::RadioSetupWrite), [](const RequestFrame&) {
            return FormatReply(code(Msg::RadioSetupWritten), kRadio1, {}) +
                   FormatReply(code(Msg::CivSearchStarted), kRadio1, {});
        });
        page->cbRadioType->setCurrentIndex(2); // Icom
        QTest::keyClicks(page->edCIV, "ff");

        auto* notifier = dialogs->fmNotifier();
        QStringList noticeTexts;
        QString civWhileOpen;
        int formsWhileOpen = 0;
        bool foundSent = false, done = false;
        QTimer watcher;
        watcher.setInterval(5);
        connect(&watcher, &QTimer::timeout, this, [&] {
            if (QApplication::activeModalWidget() != notifier)
                return;
            const QString text = notifier->Msg->text();
            if (noticeTexts.isEmpty() || noticeTexts.last() != text)
                noticeTexts << text;
            if (!foundSent) {
                foundSent = true;
                peer->reply(code(Msg::CivAddressFound), kRadio1, {0x94});
            } else if (text.startsWith("Icom CI-V address set to") && !done) {
                done = true;
                civWhileOpen = page->edCIV->text();
                formsWhileOpen = VisibleForms();
                QTest::mouseClick(notifier->BitBtn1, Qt::LeftButton);
            }
        });
        watcher.start();
        QTest::mouseClick(page->btnRadioSave, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        QTRY_VERIFY(!notifier->isVisible());
        watcher.stop();

        QCOMPARE(peer->received.size(), std::size_t(1));
        QCOMPARE(peer->received[0].frame,
                 (RequestFrame{kRadio1,
                               code(Msg::RadioSetupWrite),
                               {0x02, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}}));
        QCOMPARE(noticeTexts, (QStringList{"Turn VFO knob to acquire Icom CI-V address",
                                           "Icom CI-V address set to 94"}));
        QCOMPARE(formsWhileOpen, 1);
        QCOMPARE(civWhileOpen, QString("94"));
        QCOMPARE(page->edCIV->text(), QString("94"));
        QCOMPARE(page->cbRadioType->currentText(), QString("Icom"));
        QCOMPARE(w->MsgMemo->toPlainText(), QString("Radio configuration updated"));
    }

    // Restored defaults arrive with the section byte in front of the record.
    void defaultsRestoredAppliesTheRecord() {
        RadioPage* page = w->radioPage;
        page->cbRadioType->setCurrentIndex(2);
        page->edCIV->setText("94");
        peer->onRequest(code(Msg::RestoreDefaults), [](const RequestFrame& f) {
            Bytes payload = f.Payload;
            const Bytes record{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
            payload.insert(payload.end(), record.begin(), record.end());
            return FormatReply(code(Msg::DefaultsRestored), kRadio1, payload);
        });
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(QApplication::activeModalWidget() == dialogs->fmConfirm());
            QTest::mouseClick(dialogs->fmConfirm()->BitBtn2, Qt::LeftButton); // Yes
        });
        QTest::mouseClick(page->btnRadioDefaults, Qt::LeftButton);
        QTRY_COMPARE(w->MsgMemo->toPlainText(),
                     QString("Radio setup set to defaults\nRadio configuration received"));
        QCOMPARE(page->cbRadioType->currentText(), QString("Undefined"));
        QCOMPARE(page->edCIV->text(), QString());
        QCOMPARE(peer->received[0].frame, (RequestFrame{kRadio1, code(Msg::RestoreDefaults), {1}}));
    }
};

QTEST_MAIN(RadioEndToEndTest)
#include "RadioEndToEndTest.moc"
