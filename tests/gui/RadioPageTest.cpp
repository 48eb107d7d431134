/*
 * Drives the radio setup page on its own, with a recording host in place of the link and scripted
 * dialogs in place of the operator's answers. Each test sets controls by keyboard and mouse, then
 * reads back what the host recorded as sent, logged or asked, and what the controls show. The
 * saved record is nine bytes in a fixed order: type index, baud index, CI-V byte, the four option
 * flags, auxiliary port index and switch address, and replies are applied from the same layout.
 * init builds a fresh host and page for every test, and cleanup destroys the page before the host
 * it was built over.
 */
#include "RadioPage.h"

#include "MessageCodes.h"
#include "OperatorActions.h"
#include "PageTestDoubles.h"
#include "WindowTestUtil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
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
    // Each check box gives 0 or 1, so the four flags read as one string, such as 1001 for polling
    // and macro mode on.
    const auto flag = [&](const char* name) {
        return QString::number(Find<QCheckBox>(p, name)->isChecked());
    };
    // Joined with " | " so the whole state compares in one QCOMPARE; the defaults read Undefined |
    // 1200 | civ= | 0000 | Disable | sw=1.
    return QStringList{Find<QComboBox>(p, "cbRadioType")->currentText(),
                       Find<QComboBox>(p, "cbBaudRate")->currentText(),
                       "civ=" + Find<QLineEdit>(p, "edCIV")->text(),
                       flag("cbPolling") + flag("cbTimeout") + flag("cbAutoBandChange") +
                           flag("cbMacroMode"),
                       Find<QComboBox>(p, "cbAuxRS232")->currentText(),
                       "sw=" + QString::number(Find<QSpinBox>(p, "seSwitch")->value())}
        .join(" | ");
}

// Replaces the text in the edit of a drop-down list by typing, as the operator does.
void TypeOver(QComboBox* box, const QString& text) {
    // Ctrl+A selects the current edit text, so the typed text replaces it rather than being
    // appended; this only works on an editable box, whose line edit receives the keys.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    QCOMPARE(box->currentText(), text);
}

// Space toggles a check box; pressed only when it has to change.
void CheckByKeys(QCheckBox* box, bool checked) {
    // Comparing first means the box always ends at `checked`, whatever state it started in.
    if (box->isChecked() != checked)
        QTest::keyClick(box, Qt::Key_Space);
}

// Steps a spin box with the arrow keys.
void StepByKeys(QSpinBox* box, int value) {
    // One key per step, up first and then down; the target has to lie within the box's range,
    // which for the switch address is 1 to 7, or the loop cannot reach it.
    while (box->value() < value)
        QTest::keyClick(box, Qt::Key_Up);
    while (box->value() > value)
        QTest::keyClick(box, Qt::Key_Down);
}
} // namespace

class RadioPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordingStation> host;
    std::unique_ptr<RadioPage> page;

    // Looks controls up by object name under the page; the short helpers below only fix the type.
    template <typename T> T* ctl(const char* name) const { return Find<T>(*page, name); }
    QComboBox* combo(const char* name) const { return ctl<QComboBox>(name); }
    QCheckBox* check(const char* name) const { return ctl<QCheckBox>(name); }
    QLineEdit* civ() const { return ctl<QLineEdit>("edCIV"); }
    QSpinBox* switchAddress() const { return ctl<QSpinBox>("seSwitch"); }
    QPushButton* button(const char* name) const { return ctl<QPushButton>(name); }

    // A reply reaches the page as the link hands it over: to the codes the page registered.
    // False when the reply went nowhere.
    bool arrive(const TNetPacket& packet) { return host->deliver(packet); }

    // A shown state that differs from the defaults in every field.
    void setOtherState() {
        // Index 2 is Icom, so the CI-V text typed next counts. Together these steps give Icom |
        // 9600 | civ=11 | 1111 | Kenwood (IF) | sw=5, which apply checks before every reply.
        ChooseWithKeys(combo("cbRadioType"), 2); // Icom
        ChooseWithKeys(combo("cbBaudRate"), 3);
        QTest::keyClicks(civ(), "11");
        for (const char* name : {"cbPolling", "cbTimeout", "cbAutoBandChange", "cbMacroMode"})
            CheckByKeys(check(name), true);
        ChooseWithKeys(combo("cbAuxRS232"), 2);
        StepByKeys(switchAddress(), 5);
    }

private slots:
    void init() {
        // A fresh host per test means the sent, log and scripted call records start empty for
        // every data row.
        host = std::make_unique<RecordingStation>();
        page = std::make_unique<RadioPage>(*host, host->dialogs());
    }
    void cleanup() {
        page.reset();
        host.reset();
    }

    // Pins the object names, captions and list contents that the tests look controls up by; the
    // type list has 13 entries, so index 12 is its last.
    void controlsAtStart() {
        QCOMPARE(page->objectName(), QString("shRadio"));
        QCOMPARE(page->group()->objectName(), QString("gbRadioOptions"));
        QCOMPARE(ctl<QGroupBox>("GroupBox4")->title(), QString("Radio Setup"));
        QCOMPARE(ctl<QGroupBox>("GroupBox3")->title(), QString("Options"));
        QCOMPARE(combo("cbRadioType")->count(), 13);
        QCOMPARE(combo("cbRadioType")->itemText(12), QString("Flex on USB"));
        QCOMPARE(combo("cbAuxRS232")->itemText(1), QString("Kenwood (FA)"));
        QCOMPARE(ctl<QLabel>("Label20")->text(), QString("Enter FF for"));
        QCOMPARE(ctl<QLabel>("Label21")->text(), QString("Auto-detect"));
        QCOMPARE(button("btnLoadRelays")->text(), QString("Load"));
        QCOMPARE(button("btnRadioSave")->text(), QString("Save"));
        QCOMPARE(button("btnRadioDefaults")->text(), QString("Set to Defaults"));
        // The switch address runs from 1 to 7, the bounds StepByKeys depends on.
        QCOMPARE(switchAddress()->minimum(), 1);
        QCOMPARE(switchAddress()->maximum(), 7);
        QCOMPARE(Shown(*page), QString("Undefined | 1200 | civ= | 0000 | Disable | sw=1"));
        QCOMPARE(combo("cbRadioNumber")->currentText(), QString("Radio 1"));
    }

    // Columns give each control's input, the nine-byte record Save must send, and how the CI-V
    // field reads afterwards. For "icom 94" the record is type 2, baud 3, CI-V 0x94, flags 1001 as
    // 01 00 00 01, aux 3 and switch 3.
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
        // With type Undefined an empty CI-V field is accepted, goes out as 0x00 and afterwards
        // shows 00.
        QTest::newRow("defaults") << 0 << QString() << QString() << 0 << "0000" << 0 << 1
                                  << Bytes{0, 0, 0, 0, 0, 0, 0, 0, 1} << "00";
        QTest::newRow("icom 94") << 2 << QString() << "94" << 3 << "1001" << 3 << 3
                                 << Bytes{0x02, 0x03, 0x94, 0x01, 0x00, 0x00, 0x01, 0x03, 0x03}
                                 << "94";
        // Typed 0a is shown as 0A and sent as 0x0A.
        QTest::newRow("lower case shows upper") << 2 << QString() << "0a" << 0 << "0000" << 0 << 1
                                                << Bytes{0x02, 0, 0x0A, 0, 0, 0, 0, 0, 1} << "0A";
        // FF is sent as the byte 0xFF, the auto-detect entry the page's labels describe.
        QTest::newRow("auto-detect") << 2 << QString() << "FF" << 6 << "0110" << 4 << 7
                                     << Bytes{0x02, 0x06, 0xFF, 0, 1, 1, 0, 4, 7} << "FF";
        // Type 3 is not Icom, so the typed 7F is dropped: the byte sent is 0x00 and the field is
        // rewritten to 00.
        QTest::newRow("kenwood drops the address")
            << 3 << QString() << "7F" << 0 << "0000" << 0 << 1
            << Bytes{0x03, 0, 0x00, 0, 0, 0, 0, 0, 1} << "00";
        // Editing the chosen Icom entry to a text that is in no list entry sends type 0xFF, and
        // with it no CI-V address.
        QTest::newRow("typed type is not icom")
            << 2 << "Icom 2"
            << "7F" << 0 << "0000" << 0 << 1 << Bytes{0xFF, 0, 0x00, 0, 0, 0, 0, 0, 1} << "00";
    }
    // Every control is set through the keyboard as an operator would; then one click on Save must
    // send exactly one RadioSetupWrite, open no dialog and log nothing.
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
        ChooseWithKeys(combo("cbRadioType"), type);
        // Typing runs after choosing, so the shown text no longer matches the chosen entry.
        if (!typedType.isEmpty())
            TypeOver(combo("cbRadioType"), typedType);
        QTest::keyClicks(civ(), civKeys);
        ChooseWithKeys(combo("cbBaudRate"), baud);
        // flags holds four 0/1 characters, in the order the record carries them.
        CheckByKeys(check("cbPolling"), flags[0] == '1');
        CheckByKeys(check("cbTimeout"), flags[1] == '1');
        CheckByKeys(check("cbAutoBandChange"), flags[2] == '1');
        CheckByKeys(check("cbMacroMode"), flags[3] == '1');
        ChooseWithKeys(combo("cbAuxRS232"), aux);
        StepByKeys(this->switchAddress(), switchAddress);
        QTest::mouseClick(button("btnRadioSave"), Qt::LeftButton);
        QCOMPARE(host->sent.size(), std::size_t(1));
        QCOMPARE(host->sent[0].code, Msg::RadioSetupWrite);
        QCOMPARE(host->sent[0].payload, record);
        QCOMPARE(civ()->text(), civAfter);
        QVERIFY(host->scripted.calls.empty());
        QVERIFY(host->log.isEmpty());
    }

    // Each input breaks the two-hex-digit rule: wrong length, a non-hex character, a leading blank
    // or sign, or non-ASCII letters.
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
    // With Icom chosen, a bad address stops the save: nothing is sent, one error box states the
    // rule, and the field keeps exactly what was typed.
    void badCivAddress() {
        QFETCH(QString, civ);
        ChooseWithKeys(combo("cbRadioType"), 2); // Icom
        QTest::keyClicks(this->civ(), civ);
        // Confirms the field took the text unchanged, so the rejection that follows concerns this
        // exact input.
        QCOMPARE(this->civ()->text(), civ);
        QTest::mouseClick(button("btnRadioSave"), Qt::LeftButton);
        QVERIFY(host->sent.empty());
        QCOMPARE(host->scripted.calls.size(), std::size_t(1));
        QCOMPARE(host->scripted.calls[0].operation, QString("ShowErrorBox"));
        QCOMPARE(host->scripted.calls[0].text,
                 QString("Icom CI-V address must be 2 characters (0-9, A-F)"));
        QCOMPARE(this->civ()->text(), civ);
    }

    // Load empties the CI-V field before asking, and its request carries no payload.
    void load() {
        QTest::keyClicks(civ(), "5E");
        QTest::mouseClick(button("btnLoadRelays"), Qt::LeftButton);
        QCOMPARE(civ()->text(), QString());
        QCOMPARE(host->sent, (std::vector<RecordingStation::Sent>{{Msg::RadioSetupRequest, {}}}));
    }

    void setToDefaults_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    // One question is asked either way; only a yes sends RestoreDefaults, whose single payload
    // byte 1 is the radio page's section.
    void setToDefaults() {
        QFETCH(bool, yes);
        host->scripted.confirmations.push_back(yes);
        QTest::mouseClick(button("btnRadioDefaults"), Qt::LeftButton);
        QCOMPARE(host->scripted.calls.size(), std::size_t(1));
        QCOMPARE(host->scripted.calls[0].text,
                 QString("Set radio configuration to factory defaults?"));
        const std::vector<RecordingStation::Sent> expected =
            yes ? std::vector<RecordingStation::Sent>{{Msg::RestoreDefaults, {1}}}
                : std::vector<RecordingStation::Sent>{};
        QCOMPARE(host->sent, expected);
    }

    // Replies applied over a known state: what changes, what stays, and what is logged.
    void apply_data() {
        QTest::addColumn<std::uint8_t>("code");
        QTest::addColumn<Bytes>("payload");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("log");
        // This is the state setOtherState leaves; rows whose reply is ignored expect it unchanged.
        const QString before = "Icom | 9600 | civ=11 | 1111 | Kenwood (IF) | sw=5";
        const QStringList received{"Radio configuration received"};
        const QString restored = "Radio setup set to defaults";
        // Byte 1 = 6 gives 57600 and byte 7 = 4 gives Yaesu (IF); the CI-V byte 0x5E shows as 5E
        // because the type is Icom.
        QTest::newRow("all fields")
            << code(Msg::RadioSetupReply)
            << Bytes{0x02, 0x06, 0x5E, 0x00, 0x01, 0x01, 0x00, 0x04, 0x07}
            << "Icom | 57600 | civ=5E | 0110 | Yaesu (IF) | sw=7" << received;
        // Index 5 is a valid type, Yaesu (IF). Baud 9, aux 7 and switch 0 are out of range and
        // leave those controls as they were, while the non-Icom type blanks the CI-V field.
        QTest::newRow("out of range baud, aux, switch")
            << code(Msg::RadioSetupReply)
            << Bytes{0x05, 0x09, 0x5E, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00}
            << "Yaesu (IF) | 9600 | civ= | 0000 | Kenwood (IF) | sw=5" << received;
        // 0x0D is 13, one past the last type index 12, so the type stays Icom and the CI-V byte
        // still shows; the remaining fields apply.
        QTest::newRow("unknown type keeps icom")
            << code(Msg::RadioSetupReply)
            << Bytes{0x0D, 0x00, 0x5E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}
            << "Icom | 1200 | civ=5E | 0000 | Disable | sw=1" << received;
        // A record one byte short is dropped whole: nothing changes and nothing is logged.
        QTest::newRow("eight bytes")
            << code(Msg::RadioSetupReply) << Bytes{0x02, 0x06, 0x5E, 0x00, 0x01, 0x01, 0x00, 0x04}
            << before << QStringList{};
        // The restored defaults carry the section byte in front of the record; the page takes
        // its own section and says so first.
        QTest::newRow("defaults restored with record")
            << code(Msg::DefaultsRestored)
            << Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}
            << "Undefined | 1200 | civ= | 0000 | Disable | sw=1"
            << QStringList{restored} + received;
        // The section byte alone, or the section byte with a short record, still logs the restore
        // but applies nothing.
        QTest::newRow("defaults restored, section byte only")
            << code(Msg::DefaultsRestored) << Bytes{0x01} << before << QStringList{restored};
        QTest::newRow("defaults restored, section and eight bytes")
            << code(Msg::DefaultsRestored)
            << Bytes{0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00} << before
            << QStringList{restored};
        // Section 2 belongs to another page: the reply is still taken, so arrive returns true, but
        // it changes nothing and logs nothing.
        QTest::newRow("another page's defaults")
            << code(Msg::DefaultsRestored)
            << Bytes{0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01} << before
            << QStringList{};
    }
    // Checks the starting state first, so each row's expected display differs from it only where
    // the reply acted; no reply may cause anything to be sent.
    void apply() {
        QFETCH(std::uint8_t, code);
        QFETCH(Bytes, payload);
        QFETCH(QString, shown);
        QFETCH(QStringList, log);
        setOtherState();
        QCOMPARE(Shown(*page), QString("Icom | 9600 | civ=11 | 1111 | Kenwood (IF) | sw=5"));
        // The code column holds a raw byte, which is cast back to Msg to build the reply.
        QVERIFY(arrive(Reply(static_cast<Msg>(code), payload, kFirstRadioAddress)));
        QCOMPARE(Shown(*page), shown);
        QCOMPARE(host->log, log);
        QVERIFY(host->sent.empty());
    }

    // An entry the operator typed over is replaced by the received one, even the same one.
    void applyReplacesTypedText() {
        // The received type is the same index 2, yet the typed "Icom X" is still replaced by the
        // list's "Icom".
        ChooseWithKeys(combo("cbRadioType"), 2); // Icom
        TypeOver(combo("cbRadioType"), "Icom X");
        QCOMPARE(combo("cbRadioType")->currentText(), QString("Icom X"));
        QVERIFY(host->deliver(Reply(Msg::RadioSetupReply,
                                    {0x02, 0x00, 0x94, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},
                                    kFirstRadioAddress)));
        QCOMPARE(combo("cbRadioType")->currentText(), QString("Icom"));
        QCOMPARE(civ()->text(), QString("94"));
    }

    // The notice goes through the host's dialogs and is recorded as a ShowNotice call.
    void civSearchNotice() {
        QVERIFY(host->deliver(Reply(Msg::CivSearchStarted, {}, kFirstRadioAddress)));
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
    // The whileOpen hook runs while the notice is up and sees the field still empty. The field
    // becomes 70 only after dismissal, and the chosen type is left as it was, including its list
    // text.
    void civAddressFoundWhateverType() {
        QFETCH(int, type);
        ChooseWithKeys(combo("cbRadioType"), type);
        QString civWhileOpen = "not asked";
        host->scripted.whileOpen = [&] { civWhileOpen = civ()->text(); };
        QVERIFY(host->deliver(Reply(Msg::CivAddressFound, {0x70}, kFirstRadioAddress)));
        QCOMPARE(host->scripted.calls.size(), std::size_t(1));
        QCOMPARE(host->scripted.calls[0].text, QString("Icom CI-V address set to 70"));
        // The field changes only once the notice has been dismissed.
        QCOMPARE(civWhileOpen, QString());
        QCOMPARE(civ()->text(), QString("70"));
        QCOMPARE(combo("cbRadioType")->currentIndex(), type);
        QCOMPARE(combo("cbRadioType")->currentText(), combo("cbRadioType")->itemText(type));
        QVERIFY(host->log.isEmpty());
    }

    // The found address arrives while the search notice is still open: the address shows at
    // once, and the two notices come in order.
    void foundWhileSearchNoticeOpen() {
        QString civWhenSearchClosed;
        bool foundDelivered = false;
        // The found reply is delivered from inside the search notice, as a controller can answer
        // while the operator still has it open. Its own notice and the field update finish before
        // the search notice closes.
        host->scripted.whileOpen = [&] {
            foundDelivered = host->deliver(Reply(Msg::CivAddressFound, {0x94}, kFirstRadioAddress));
            civWhenSearchClosed = civ()->text();
        };
        QVERIFY(host->deliver(Reply(Msg::CivSearchStarted, {}, kFirstRadioAddress)));
        QVERIFY(foundDelivered);
        QCOMPARE(host->scripted.calls.size(), std::size_t(2));
        QCOMPARE(host->scripted.calls[0].text,
                 QString("Turn VFO knob to acquire Icom CI-V address"));
        QCOMPARE(host->scripted.calls[1].text, QString("Icom CI-V address set to 94"));
        QCOMPARE(civWhenSearchClosed, QString("94"));
    }

    // A found reply with no address byte is taken but ignored: no notice is shown and the field
    // keeps 12.
    void civAddressWithoutPayload() {
        QTest::keyClicks(civ(), "12");
        QVERIFY(host->deliver(Reply(Msg::CivAddressFound, {}, kFirstRadioAddress)));
        QVERIFY(host->scripted.calls.empty());
        QCOMPARE(civ()->text(), QString("12"));
    }

    // Lower-case input is shown in upper case as it is typed, which save's "0a" row also depends
    // on.
    void civFieldTurnsInputUpperCase() {
        QTest::keyClicks(civ(), "5e");
        QCOMPARE(civ()->text(), QString("5E"));
    }

    // Label20 and Label21 only explain the FF entry and name no field, so only they may lack a
    // buddy. Widgets that take focus need an accessible name, except labels, unnamed widgets and
    // Qt's internal qt_ children.
    void labelsNameTheirFields() {
        for (QLabel* label : page->findChildren<QLabel*>()) {
            if (label->objectName() == "Label20" || label->objectName() == "Label21")
                continue;
            // Fails with the label's text, so the message names the label at fault.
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
