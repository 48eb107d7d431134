#include "RadioPage.h"

#include "MessageCodes.h"
#include "PageTestDoubles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <memory>

using namespace tq6;

namespace {
// What the page shows, in one comparable line.
QString Shown(const RadioPage& p) {
    return QStringList{p.cbRadioType->currentText(),
                       p.cbBaudRate->currentText(),
                       "civ=" + p.edCIV->text(),
                       QString::number(p.cbPolling->isChecked()) +
                           QString::number(p.cbTimeout->isChecked()) +
                           QString::number(p.cbAutoBandChange->isChecked()) +
                           QString::number(p.cbMacroMode->isChecked()),
                       p.cbAuxRS232->currentText(),
                       "sw=" + QString::number(p.seSwitch->value())}
        .join(" | ");
}
} // namespace

class RadioPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordingHost> host;
    std::unique_ptr<RadioPage> page;

    // A shown state that differs from the defaults in every field.
    void setOtherState() {
        page->cbRadioType->setCurrentIndex(2); // Icom
        page->cbBaudRate->setCurrentIndex(3);
        page->edCIV->setText("11");
        for (QCheckBox* b :
             {page->cbPolling, page->cbTimeout, page->cbAutoBandChange, page->cbMacroMode})
            b->setChecked(true);
        page->cbAuxRS232->setCurrentIndex(2); // Icom
        page->seSwitch->setValue(5);
    }

private slots:
    void init() {
        host = std::make_unique<RecordingHost>();
        page = std::make_unique<RadioPage>(*host);
    }
    void cleanup() {
        page.reset();
        host.reset();
    }

    void controlsAtStart() {
        QCOMPARE(page->objectName(), QString("shRadio"));
        QCOMPARE(page->group()->objectName(), QString("gbRadioOptions"));
        QCOMPARE(page->GroupBox4->title(), QString("Radio Setup"));
        QCOMPARE(page->GroupBox3->title(), QString("Options"));
        QCOMPARE(page->cbRadioType->count(), 13);
        QCOMPARE(page->cbRadioType->itemText(12), QString("Flex on USB"));
        QCOMPARE(page->cbAuxRS232->itemText(1), QString("Kenwood (FA)"));
        QCOMPARE(page->Label20->text(), QString("Enter FF for"));
        QCOMPARE(page->Label21->text(), QString("Auto-detect"));
        QCOMPARE(page->btnLoadRelays->text(), QString("Load"));
        QCOMPARE(page->btnRadioSave->text(), QString("Save"));
        QCOMPARE(page->btnRadioDefaults->text(), QString("Set to Defaults"));
        QCOMPARE(page->seSwitch->minimum(), 1);
        QCOMPARE(page->seSwitch->maximum(), 7);
        QCOMPARE(Shown(*page), QString("Undefined | 1200 | civ= | 0000 | Disable | sw=1"));
        QCOMPARE(page->cbRadioNumber->currentText(), QString("Radio 1"));
    }

    void save_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("typedType");
        QTest::addColumn<QString>("civKeys");
        QTest::addColumn<int>("baud");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<int>("aux");
        QTest::addColumn<int>("switchAddress");
        QTest::addColumn<Bytes>("record");
        QTest::addColumn<QString>("civAfter");
        QTest::newRow("defaults") << 0 << QString() << QString() << 0 << "0000" << 0 << 1
                                  << Bytes{0, 0, 0, 0, 0, 0, 0, 0, 1} << "00";
        QTest::newRow("icom 94") << 2 << QString() << "94" << 3 << "1001" << 3 << 3
                                 << Bytes{0x02, 0x03, 0x94, 0x01, 0x00, 0x00, 0x01, 0x03, 0x03}
                                 << "94";
        QTest::newRow("lower case shows upper") << 2 << QString() << "0a" << 0 << "0000" << 0 << 1
                                                << Bytes{0x02, 0, 0x0A, 0, 0, 0, 0, 0, 1} << "0A";
        QTest::newRow("auto-detect") << 2 << QString() << "FF" << 6 << "0110" << 4 << 7
                                     << Bytes{0x02, 0x06, 0xFF, 0, 1, 1, 0, 4, 7} << "FF";
        QTest::newRow("kenwood drops the address")
            << 3 << QString() << "7F" << 0 << "0000" << 0 << 1
            << Bytes{0x03, 0, 0x00, 0, 0, 0, 0, 0, 1} << "00";
        QTest::newRow("typed type is not icom")
            << 2 << "Icom 2"
            << "7F" << 0 << "0000" << 0 << 1 << Bytes{0xFF, 0, 0x00, 0, 0, 0, 0, 0, 1} << "00";
    }
    void save() {
        QFETCH(int, type);
        QFETCH(QString, typedType);
        QFETCH(QString, civKeys);
        QFETCH(int, baud);
        QFETCH(QString, flags);
        QFETCH(int, aux);
        QFETCH(int, switchAddress);
        QFETCH(Bytes, record);
        QFETCH(QString, civAfter);
        page->cbRadioType->setCurrentIndex(type);
        if (!typedType.isEmpty())
            page->cbRadioType->setEditText(typedType);
        QTest::keyClicks(page->edCIV, civKeys);
        page->cbBaudRate->setCurrentIndex(baud);
        page->cbPolling->setChecked(flags[0] == '1');
        page->cbTimeout->setChecked(flags[1] == '1');
        page->cbAutoBandChange->setChecked(flags[2] == '1');
        page->cbMacroMode->setChecked(flags[3] == '1');
        page->cbAuxRS232->setCurrentIndex(aux);
        page->seSwitch->setValue(switchAddress);
        QTest::mouseClick(page->btnRadioSave, Qt::LeftButton);
        QCOMPARE(host->sent.size(), std::size_t(1));
        QCOMPARE(host->sent[0].code, Msg::RadioSetupWrite);
        QCOMPARE(host->sent[0].payload, record);
        QCOMPARE(page->edCIV->text(), civAfter);
        QVERIFY(host->scripted.calls.empty());
        QVERIFY(host->log.isEmpty());
    }

    void badCivAddress_data() {
        QTest::addColumn<QString>("civ");
        QTest::newRow("one character") << "5";
        QTest::newRow("three characters") << "ABC";
        QTest::newRow("empty") << "";
        QTest::newRow("G1") << "G1";
        QTest::newRow("1G") << "1G";
        QTest::newRow("blank and 5") << " 5";
        QTest::newRow("minus and 1") << "-1";
        QTest::newRow("two non-ascii letters") << QString::fromUtf8("ÄÖ");
    }
    void badCivAddress() {
        QFETCH(QString, civ);
        page->cbRadioType->setCurrentIndex(2); // Icom
        page->edCIV->setText(civ);
        page->btnRadioSaveClick();
        QVERIFY(host->sent.empty());
        QCOMPARE(host->scripted.calls.size(), std::size_t(1));
        QCOMPARE(host->scripted.calls[0].operation, QString("ShowErrorBox"));
        QCOMPARE(host->scripted.calls[0].text,
                 QString("Icom CI-V address must be 2 characters (0-9, A-F)"));
        QCOMPARE(page->edCIV->text(), civ);
    }

    void load() {
        page->edCIV->setText("5E");
        QTest::mouseClick(page->btnLoadRelays, Qt::LeftButton);
        QCOMPARE(page->edCIV->text(), QString());
        QCOMPARE(host->sent, (std::vector<RecordingHost::Sent>{{Msg::RadioSetupRequest, {}}}));
    }

    void setToDefaults_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void setToDefaults() {
        QFETCH(bool, yes);
        host->scripted.confirmations.push_back(yes);
        QTest::mouseClick(page->btnRadioDefaults, Qt::LeftButton);
        QCOMPARE(host->scripted.calls.size(), std::size_t(1));
        QCOMPARE(host->scripted.calls[0].text,
                 QString("Set radio configuration to factory defaults?"));
        const std::vector<RecordingHost::Sent> expected =
            yes ? std::vector<RecordingHost::Sent>{{Msg::RestoreDefaults, {1}}}
                : std::vector<RecordingHost::Sent>{};
        QCOMPARE(host->sent, expected);
    }

    // Replies applied over a known state: what changes and what stays.
    void apply_data() {
        QTest::addColumn<std::uint8_t>("code");
        QTest::addColumn<Bytes>("payload");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("logged");
        const QString before = "Icom | 9600 | civ=11 | 1111 | Kenwood (IF) | sw=5";
        QTest::newRow("all fields") << code(Msg::RadioSetupReply)
                                    << Bytes{0x02, 0x06, 0x5E, 0x00, 0x01, 0x01, 0x00, 0x04, 0x07}
                                    << "Icom | 57600 | civ=5E | 0110 | Yaesu (IF) | sw=7" << true;
        QTest::newRow("out of range baud, aux, switch")
            << code(Msg::RadioSetupReply)
            << Bytes{0x05, 0x09, 0x5E, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00}
            << "Yaesu (IF) | 9600 | civ= | 0000 | Kenwood (IF) | sw=5" << true;
        QTest::newRow("unknown type keeps icom")
            << code(Msg::RadioSetupReply)
            << Bytes{0x0D, 0x00, 0x5E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}
            << "Icom | 1200 | civ=5E | 0000 | Disable | sw=1" << true;
        QTest::newRow("eight bytes")
            << code(Msg::RadioSetupReply) << Bytes{0x02, 0x06, 0x5E, 0x00, 0x01, 0x01, 0x00, 0x04}
            << before << false;
        // The restored defaults carry the section byte in front of the record.
        QTest::newRow("defaults restored with record")
            << code(Msg::DefaultsRestored)
            << Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}
            << "Undefined | 1200 | civ= | 0000 | Disable | sw=1" << true;
        QTest::newRow("defaults restored, section byte only")
            << code(Msg::DefaultsRestored) << Bytes{0x01} << before << false;
        QTest::newRow("defaults restored, section and eight bytes")
            << code(Msg::DefaultsRestored)
            << Bytes{0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00} << before << false;
    }
    void apply() {
        QFETCH(std::uint8_t, code);
        QFETCH(Bytes, payload);
        QFETCH(QString, shown);
        QFETCH(bool, logged);
        setOtherState();
        page->ApplyRadioSetup(Reply(static_cast<Msg>(code), payload));
        QCOMPARE(Shown(*page), shown);
        QCOMPARE(host->log, logged ? QStringList{"Radio configuration received"} : QStringList{});
        QVERIFY(host->sent.empty());
    }

    // An entry the operator typed over is replaced by the received one, even the same one.
    void applyReplacesTypedText() {
        page->cbRadioType->setCurrentIndex(2); // Icom
        page->cbRadioType->setEditText("Icom X");
        page->ApplyRadioSetup(
            Reply(Msg::RadioSetupReply, {0x02, 0x00, 0x94, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}));
        QCOMPARE(page->cbRadioType->currentText(), QString("Icom"));
        QCOMPARE(page->edCIV->text(), QString("94"));
    }

    void civSearchNotice() {
        page->ShowCivSearch();
        QCOMPARE(host->scripted.calls.size(), std::size_t(1));
        QCOMPARE(host->scripted.calls[0].operation, QString("ShowNotice"));
        QCOMPARE(host->scripted.calls[0].text,
                 QString("Turn VFO knob to acquire Icom CI-V address"));
    }

    void civAddressFoundWhateverType_data() {
        QTest::addColumn<int>("type");
        QTest::newRow("undefined") << 0;
        QTest::newRow("icom") << 2;
        QTest::newRow("flex") << 12;
    }
    void civAddressFoundWhateverType() {
        QFETCH(int, type);
        page->cbRadioType->setCurrentIndex(type);
        QString civWhileOpen = "not asked";
        host->scripted.whileOpen = [&] { civWhileOpen = page->edCIV->text(); };
        page->ApplyCivAddress(Reply(Msg::CivAddressFound, {0x70}));
        QCOMPARE(host->scripted.calls.size(), std::size_t(1));
        QCOMPARE(host->scripted.calls[0].text, QString("Icom CI-V address set to 70"));
        // The field changes only once the notice has been dismissed.
        QCOMPARE(civWhileOpen, QString());
        QCOMPARE(page->edCIV->text(), QString("70"));
        QCOMPARE(page->cbRadioType->currentIndex(), type);
        QVERIFY(host->log.isEmpty());
    }

    // The found address arrives while the search notice is still open: the address shows at
    // once, and the two notices come in order.
    void foundWhileSearchNoticeOpen() {
        QString civWhenSearchClosed;
        host->scripted.whileOpen = [&] {
            page->ApplyCivAddress(Reply(Msg::CivAddressFound, {0x94}));
            civWhenSearchClosed = page->edCIV->text();
        };
        page->ShowCivSearch();
        QCOMPARE(host->scripted.calls.size(), std::size_t(2));
        QCOMPARE(host->scripted.calls[0].text,
                 QString("Turn VFO knob to acquire Icom CI-V address"));
        QCOMPARE(host->scripted.calls[1].text, QString("Icom CI-V address set to 94"));
        QCOMPARE(civWhenSearchClosed, QString("94"));
    }

    void civAddressWithoutPayload() {
        page->edCIV->setText("12");
        page->ApplyCivAddress(Reply(Msg::CivAddressFound, {}));
        QVERIFY(host->scripted.calls.empty());
        QCOMPARE(page->edCIV->text(), QString("12"));
    }

    void civFieldTurnsInputUpperCase() {
        QTest::keyClicks(page->edCIV, "5e");
        QCOMPARE(page->edCIV->text(), QString("5E"));
    }

    void labelsNameTheirFields() {
        for (QLabel* label : page->findChildren<QLabel*>()) {
            if (label == page->Label20 || label == page->Label21)
                continue;
            QVERIFY2(label->buddy(), qPrintable(label->text()));
        }
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (w->focusPolicy() == Qt::NoFocus || qobject_cast<QLabel*>(w) ||
                w->objectName().isEmpty() || w->objectName().startsWith("qt_"))
                continue;
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        }
    }
};

QTEST_MAIN(RadioPageTest)
#include "RadioPageTest.moc"
