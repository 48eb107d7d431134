#include "DialogTestUtil.h"
#include "MainForm.h"
#include "MessageCodes.h"
#include "ModalDialogs.h"
#include "OperatorActions.h"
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
// Generous: the suite shares busy cores.
constexpr int kWaitMs = 20000;

// The tool's dialog on top, if it is the one named `name`.
QWidget* modalNamed(const QString& name) {
    QWidget* modal = QApplication::activeModalWidget();
    return modal && modal->objectName() == name ? modal : nullptr;
}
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
        Find<QTimer>(*w, "Timer1")->stop(); // no polls in the way
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QVERIFY(ClickPort(*w, peer->devicePath()));
        QVERIFY(WindowHasOpen(*peer));
    }
    void cleanup() {
        dialogs.reset();
        w.reset();
        peer.reset();
    }

    // The operator saves an Icom setup with FF; the controller starts its search, then finds
    // the radio while the search notice is still open.
    void civAutoDetect() {
        peer->onRequest(code(Msg::RadioSetupWrite), [](const RequestFrame&) {
            return FormatReply(code(Msg::RadioSetupWritten), kFirstRadioAddress, {}) +
                   FormatReply(code(Msg::CivSearchStarted), kFirstRadioAddress, {});
        });
        QComboBox* type = Find<QComboBox>(*w, "cbRadioType");
        QLineEdit* civ = Find<QLineEdit>(*w, "edCIV");
        ChooseWithKeys(type, 2);
        QCOMPARE(type->currentText(), QString("Icom"));
        TypeOver(civ, "ff");
        QCOMPARE(civ->text(), QString("FF"));

        // The notice is a real modal dialog with its own event loop: a watcher running inside
        // that loop reads it and answers for the controller and the operator.
        QStringList noticeTexts;
        QString civWhileOpen;
        int formsWhileOpen = 0;
        bool foundSent = false, done = false;
        QTimer watcher;
        watcher.setInterval(10);
        connect(&watcher, &QTimer::timeout, this, [&] {
            QWidget* notice = modalNamed("fmNotifier");
            if (!notice)
                return;
            const QString text = Find<QLabel>(*notice, "Msg")->text();
            if (noticeTexts.isEmpty() || noticeTexts.last() != text)
                noticeTexts << text;
            if (!foundSent) {
                foundSent = true;
                peer->reply(code(Msg::CivAddressFound), kFirstRadioAddress, {0x94});
            } else if (text.startsWith("Icom CI-V address set to") && !done) {
                done = true;
                civWhileOpen = civ->text();
                formsWhileOpen = VisibleForms();
                QTest::mouseClick(Find<QPushButton>(*notice, "BitBtn1"), Qt::LeftButton);
            }
        });
        watcher.start();
        QTest::mouseClick(Find<QPushButton>(*w, "btnRadioSave"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(VisibleForms(), 0, kWaitMs);
        watcher.stop();

        QCOMPARE(peer->received.size(), std::size_t(1));
        QCOMPARE(peer->received[0].frame,
                 (RequestFrame{kFirstRadioAddress,
                               code(Msg::RadioSetupWrite),
                               {0x02, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}}));
        QCOMPARE(noticeTexts, (QStringList{"Turn VFO knob to acquire Icom CI-V address",
                                           "Icom CI-V address set to 94"}));
        QCOMPARE(formsWhileOpen, 1);
        QCOMPARE(civWhileOpen, QString("94"));
        QCOMPARE(civ->text(), QString("94"));
        QCOMPARE(type->currentText(), QString("Icom"));
        QCOMPARE(LogLines(*w), QStringList{"Radio configuration updated"});
    }

    // Restored defaults arrive with the section byte in front of the record.
    void defaultsRestoredAppliesTheRecord() {
        QComboBox* type = Find<QComboBox>(*w, "cbRadioType");
        QLineEdit* civ = Find<QLineEdit>(*w, "edCIV");
        ChooseWithKeys(type, 2);
        TypeOver(civ, "94");
        QCOMPARE(type->currentText(), QString("Icom"));
        QCOMPARE(civ->text(), QString("94"));
        peer->onRequest(code(Msg::RestoreDefaults), [](const RequestFrame& f) {
            Bytes payload = f.Payload;
            const Bytes record{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
            payload.insert(payload.end(), record.begin(), record.end());
            return FormatReply(code(Msg::DefaultsRestored), kFirstRadioAddress, payload);
        });
        // Runs inside the question's own event loop once it is open.
        QString question;
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY_WITH_TIMEOUT(modalNamed("fmConfirm"), kWaitMs);
            QWidget* confirm = modalNamed("fmConfirm");
            question = Find<QLabel>(*confirm, "Label1")->text();
            QTest::mouseClick(Find<QPushButton>(*confirm, "BitBtn2"), Qt::LeftButton); // Yes
        });
        QTest::mouseClick(Find<QPushButton>(*w, "btnRadioDefaults"), Qt::LeftButton);
        QCOMPARE(question, QString("Set radio configuration to factory defaults?"));
        QTRY_COMPARE_WITH_TIMEOUT(
            LogLines(*w),
            (QStringList{"Radio setup set to defaults", "Radio configuration received"}), kWaitMs);
        QCOMPARE(type->currentText(), QString("Undefined"));
        QCOMPARE(civ->text(), QString());
        QCOMPARE(peer->received.size(), std::size_t(1));
        QCOMPARE(peer->received[0].frame,
                 (RequestFrame{kFirstRadioAddress, code(Msg::RestoreDefaults), {1}}));
    }
};

QTEST_MAIN(RadioEndToEndTest)
#include "RadioEndToEndTest.moc"
