/*
 * Tests the segments page, which shows twelve per-band upper frequency limits for the chosen
 * radio. A recording station stands in for the host: it records messages sent, log lines and
 * errors, and plays scripted dialog answers. The page turns controller replies of the form band,
 * high byte, low byte into field text. A click, Enter or Space on a field opens an entry dialog
 * whose accepted value becomes a write message, while the field itself waits for the controller's
 * reply. Each test runs against a fresh station and page made in init().
 */
#include "SegmentsPage.h"

#include "MessageCodes.h"
#include "PageTestDoubles.h"
#include "WindowTestUtil.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace tq6;
using Sent = RecordingStation::Sent;
using SentList = std::vector<Sent>;
// Registered so QFETCH can carry a list of sent messages through a data table.
Q_DECLARE_METATYPE(SentList)

namespace {

// The limit fields' names, in band order.
const QStringList kFieldNames{"ed160", "ed80", "ed75", "ed60", "ed40", "ed30",
                              "ed20",  "ed17", "ed15", "ed12", "ed10", "ed6"};

// Bands run 1 to 12, so band 1 (160M) is kFieldNames[0] and band 12 (6M) is kFieldNames[11].
SegmentField* FieldOf(const SegmentsPage& page, int band) {
    return Find<SegmentField>(page, kFieldNames[band - 1]);
}

// Collects all field texts in band order, so one QCOMPARE can check every field and show that a
// reply touched only its own band.
QStringList texts(const SegmentsPage& page) {
    QStringList t;
    for (int band = 1; band <= kBandCount; ++band)
        t << FieldOf(page, band)->text();
    return t;
}
} // namespace

// Each private slot is one Qt test; init() and cleanup() run around every one of them, so no state
// carries between tests.
class SegmentsPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordingStation> host;
    // The page is built on a reference to host, so it must not outlive it.
    std::unique_ptr<SegmentsPage> page;

    SegmentField* field(int band) const { return FieldOf(*page, band); }
    QPushButton* button(const char* name) const { return Find<QPushButton>(*page, name); }
    // A reply from the controller for radio 1, as the link hands it to the page.
    bool arrive(Msg code, const Bytes& payload) {
        // The station's return value is checked by each test; it is true even for payloads the
        // page ignores.
        return host->deliver(Reply(code, payload, kFirstRadioAddress));
    }

private slots:
    void init() {
        host = std::make_unique<RecordingStation>();
        page = std::make_unique<SegmentsPage>(*host, host->dialogs());
        // Sized and shown so the layout settles, which the geometry checks in startState depend on
        // and which lets mouse and key events reach the fields.
        page->resize(460, 250);
        page->show();
    }
    void cleanup() {
        // The page goes first because it holds a reference to host.
        page.reset();
        host.reset();
    }

    void startState() {
        QCOMPARE(page->objectName(), QString("TabSheet2"));
        QCOMPARE(page->group()->objectName(), QString("gbSegments"));
        QCOMPARE(page->group()->title(), QString("Band Segments"));
        QCOMPARE(Find<QLabel>(*page, "Label32")->text(),
                 QString("Upper frequency limit for each band (KHz)"));
        QCOMPARE(Find<QLabel>(*page, "Label33")->text(),
                 QString("Lower limit  is upper limit of the next lower band"));
        // Found by its name, each field knows its band.
        for (int b = 1; b <= 12; ++b) {
            SegmentField* f = field(b);
            // Each band number comes from the field found by its object name, not from its
            // position in the layout.
            QCOMPARE(f->band(), b);
            QVERIFY(f->isReadOnly());
            QVERIFY(f->text().isEmpty());
            QCOMPARE(f->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
            QVERIFY(!f->accessibleName().isEmpty());
            // Each field has its label, which names the band, as buddy.
            const QLabel* label = nullptr;
            for (const QLabel* l : page->findChildren<QLabel*>())
                if (l->buddy() == f)
                    label = l;
            QVERIFY(label);
            // The label drops the "ed" prefix, so field "ed160" gets the label "160:".
            QCOMPARE(label->text(), kFieldNames[b - 1].mid(2) + ':');
            QVERIFY(label->geometry().right() < f->geometry().left());
        }
        // Three columns of four: 160-60, 40-17, 15-6.
        for (int b = 1; b <= 12; ++b) {
            // Gives the first band of the column: for b=7, (6/4)*4+1 = 5, so field 7 must share
            // field 5's x.
            const int top = (b - 1) / 4 * 4 + 1;
            QCOMPARE(field(b)->x(), field(top)->x());
            if (b != top)
                QVERIFY(field(b)->y() > field(b - 1)->y());
            if (b > 4)
                QVERIFY(field(b)->x() > field(b - 4)->x());
        }
        QCOMPARE(button("btnDefaultSegments")->text(), QString("Set to Defaults"));
        QCOMPARE(button("btnLoadSegments")->text(), QString("Load"));
        // The buttons sit below the group box, on the sheet.
        QCOMPARE(button("btnLoadSegments")->parentWidget(), page.get());
        // The y check shows the Load button sits below the group box, not inside it.
        QVERIFY(button("btnLoadSegments")->y() > page->group()->geometry().bottom());
    }

    void load() {
        QTest::mouseClick(button("btnLoadSegments"), Qt::LeftButton);
        // A click sends one limit request, payload {0}, and shows nothing until replies arrive.
        QCOMPARE(host->sent, (SentList{{Msg::SegmentLimitRequest, {0}}}));
    }

    void answers_data() {
        // The code is carried as a raw byte and cast back to Msg in answers().
        QTest::addColumn<std::uint8_t>("code");
        QTest::addColumn<Bytes>("payload");
        QTest::addColumn<int>("band");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("log");
        const auto reply = code(Msg::SegmentLimitReply);
        const auto written = code(Msg::SegmentLimitWritten);
        // The payload is band, then the limit high byte first: 0x07D0 = 7*256+208 = 2000 kHz for
        // band 1.
        QTest::newRow("160M 2000") << reply << Bytes{0x01, 0x07, 0xD0} << 1 << "2000"
                                   << QStringList{"Upper limit for 160M received"};
        // The written reply fills the field the same way but logs "updated" instead of "received";
        // 0xD2F0 = 210*256+240 = 54000.
        QTest::newRow("6M 54000") << written << Bytes{0x0C, 0xD2, 0xF0} << 12 << "54000"
                                  << QStringList{"Upper limit for 6M updated"};
        QTest::newRow("zero") << reply << Bytes{0x05, 0x00, 0x00} << 5 << "0"
                              << QStringList{"Upper limit for 40M received"};
        QTest::newRow("largest") << written << Bytes{0x07, 0xFF, 0xFF} << 7 << "65535"
                                 << QStringList{"Upper limit for 20M updated"};
        // Bytes past the third are ignored: 0x0DAC = 3500.
        QTest::newRow("extra bytes") << reply << Bytes{0x02, 0x0D, 0xAC, 0x01, 0x02} << 2 << "3500"
                                     << QStringList{"Upper limit for 80M received"};
        // Band 0, band 13 and payloads shorter than three bytes change no field and log nothing;
        // band 0 here means every field stays empty.
        QTest::newRow("band 0") << reply << Bytes{0x00, 0x07, 0xD0} << 0 << "" << QStringList{};
        QTest::newRow("band 13") << reply << Bytes{0x0D, 0x07, 0xD0} << 0 << "" << QStringList{};
        QTest::newRow("two bytes") << written << Bytes{0x01, 0x07} << 0 << "" << QStringList{};
        QTest::newRow("empty") << reply << Bytes{} << 0 << "" << QStringList{};
    }
    void answers() {
        QFETCH(std::uint8_t, code);
        QFETCH(Bytes, payload);
        QFETCH(int, band);
        QFETCH(QString, text);
        QFETCH(QStringList, log);
        // Replies only update the page; none may cause a message to be sent.
        QVERIFY(arrive(static_cast<Msg>(code), payload));
        QStringList expected(12, QString());
        if (band > 0)
            expected[band - 1] = text;
        QCOMPARE(texts(*page), expected);
        QCOMPARE(host->log, log);
        QVERIFY(host->sent.empty());
    }

    void entries_data() {
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("entered");
        QTest::addColumn<SentList>("sent");
        QTest::addColumn<QStringList>("errors");
        const auto write = [](Bytes b) { return SentList{{Msg::SegmentLimitWrite, b}}; };
        const QString range =
            "\" is out of range: a band limit is 0 to 65535 kHz. Nothing was sent.";
        QTest::newRow("3500") << true << "3500" << write({0x02, 0x0D, 0xAC}) << QStringList{};
        QTest::newRow("0") << true << "0" << write({0x02, 0x00, 0x00}) << QStringList{};
        QTest::newRow("65535") << true << "65535" << write({0x02, 0xFF, 0xFF}) << QStringList{};
        // 65536 parses as an integer but exceeds the two-byte limit, so it gets the range message
        // rather than the integer message.
        QTest::newRow("65536") << true << "65536" << SentList{} << QStringList{"\"65536" + range};
        QTest::newRow("negative") << true << "-1" << SentList{} << QStringList{"\"-1" + range};
        QTest::newRow("empty") << true << "" << SentList{}
                               << QStringList{"\"\" is an invalid integer"};
        QTest::newRow("text") << true << "3.5 MHz" << SentList{}
                              << QStringList{"\"3.5 MHz\" is an invalid integer"};
        QTest::newRow("markup") << true << "<b>1</b>" << SentList{}
                                << QStringList{"\"<b>1</b>\" is an invalid integer"};
        // 2^32 is rejected as an invalid integer instead of getting the range message.
        QTest::newRow("beyond 32 bits") << true << "4294967296" << SentList{}
                                        << QStringList{"\"4294967296\" is an invalid integer"};
        // A cancelled dialog sends nothing and reports no error.
        QTest::newRow("cancelled") << false << "3500" << SentList{} << QStringList{};
    }
    void entries() {
        QFETCH(bool, accepted);
        QFETCH(QString, entered);
        QFETCH(SentList, sent);
        QFETCH(QStringList, errors);
        // Seeds band 2 with 0x0D48 = 3400, so the dialog's initial text can be checked. The log is
        // then cleared so that only this entry's errors are left to compare.
        QVERIFY(arrive(Msg::SegmentLimitReply, {0x02, 0x0D, 0x48})); // 3400
        host->log.clear();
        host->scripted.answers.push_back({accepted, entered});
        QTest::mouseClick(field(2), Qt::LeftButton);
        QCOMPARE(host->scripted.calls.size(), std::size_t(1));
        QCOMPARE(host->scripted.calls[0].operation, QString("AskSegmentLimit"));
        QCOMPARE(host->scripted.calls[0].text, QString("80M"));
        // The dialog is offered the field's current text and the band name, here 80M.
        QCOMPARE(host->scripted.calls[0].initial, QString("3400"));
        QCOMPARE(host->sent, sent);
        QCOMPARE(host->errors, errors);
        // The field waits for the controller's confirmation.
        QCOMPARE(field(2)->text(), QString("3400"));
    }

    void emptyFieldOffersEmptyText() {
        QTest::mouseClick(field(12), Qt::LeftButton);
        QCOMPARE(host->scripted.calls.size(), std::size_t(1));
        QCOMPARE(host->scripted.calls[0].text, QString("6M"));
        // With no reply yet for 6M, the dialog opens with empty text. With no scripted answer
        // queued, nothing is sent.
        QCOMPARE(host->scripted.calls[0].initial, QString());
        QVERIFY(host->sent.empty());
    }

    // An answer for the band being edited changes the field behind the dialog.
    void answerWhileEntryIsOpen() {
        bool delivered = false;
        // The hook runs while the dialog is open, so the reply for band 1 lands between the click
        // and the accepted answer.
        host->scripted.whileOpen = [&] {
            delivered = arrive(Msg::SegmentLimitReply, {0x01, 0x07, 0xD0});
        };
        host->scripted.answers.push_back({true, "1900"});
        QTest::mouseClick(field(1), Qt::LeftButton);
        QVERIFY(delivered);
        // The field shows the controller's 2000, not the entered 1900, which goes out only as the
        // write 0x076C = 1900.
        QCOMPARE(field(1)->text(), QString("2000"));
        QCOMPARE(host->sent, (SentList{{Msg::SegmentLimitWrite, {0x01, 0x07, 0x6C}}}));
    }

    void keyboardOpensTheEntry_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void keyboardOpensTheEntry() {
        QFETCH(int, key);
        host->scripted.answers.push_back({true, "7300"});
        field(5)->setFocus();
        QTest::keyClick(field(5), Qt::Key(key));
        QCOMPARE(host->scripted.calls.size(), std::size_t(1));
        QCOMPARE(host->scripted.calls[0].text, QString("40M"));
        // Band 5 is 40M; 7300 = 0x1C84 = 28*256+132.
        QCOMPARE(host->sent, (SentList{{Msg::SegmentLimitWrite, {0x05, 0x1C, 0x84}}}));
    }

    void typingDoesNotChangeAField() {
        field(3)->setFocus();
        QTest::keyClicks(field(3), "123");
        // The fields are read-only, so typed digits neither change the text nor open the dialog.
        QVERIFY(field(3)->text().isEmpty());
        QVERIFY(host->scripted.calls.empty());
    }

    void defaults_data() {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<SentList>("sent");
        // Confirming sends RestoreDefaults with payload {5}; declining sends nothing.
        QTest::newRow("yes") << true << SentList{{Msg::RestoreDefaults, {5}}};
        QTest::newRow("no") << false << SentList{};
    }
    void defaults() {
        QFETCH(bool, yes);
        QFETCH(SentList, sent);
        QVERIFY(arrive(Msg::SegmentLimitReply, {0x01, 0x07, 0xD0}));
        host->scripted.confirmations.push_back(yes);
        QTest::mouseClick(button("btnDefaultSegments"), Qt::LeftButton);
        QCOMPARE(host->scripted.calls.size(), std::size_t(1));
        QCOMPARE(host->scripted.calls[0].text, QString("Reset segment limits factory defaults?"));
        QCOMPARE(host->sent, sent);
        // The page neither clears nor re-requests the limits after a reset; the field keeps 2000
        // until new replies come.
        QCOMPARE(field(1)->text(), QString("2000")); // no reload
    }

    // The page shows the chosen radio's limits: another radio's reply waits in its model and
    // shows when that radio is chosen; a backup's read shows without a line in the log.
    void showsTheChosenRadio() {
        QVERIFY(arrive(Msg::SegmentLimitReply, {0x01, 0x07, 0xD0})); // radio 1: 2000
        // The chosen radio is given by index, so index 1 here is the second radio.
        host->setRadioIndex(1);
        QCOMPARE(texts(*page)[0], QString("2000")); // radio 2 has reported nothing yet
        QVERIFY(arrive(Msg::SegmentLimitReply, {0x01, 0x07, 0x6C})); // radio 2: 1900
        // Radio 1's 2000 is not overwritten in its model; switching back to index 0 shows it
        // again.
        QCOMPARE(texts(*page)[0], QString("1900"));
        host->setRadioIndex(0);
        QCOMPARE(texts(*page)[0], QString("2000"));
        host->log.clear();
        // Copies the current backup values and changes only band 12 (index 11). A section update
        // with cause Read then reaches the page without a log line.
        RadioBackup read = host->radio(1).values();
        read.bandLimitsKHz[11] = 54000;
        host->radio(1).setSection(BackupSection::BandLimits, read, ChangeCause::Read);
        QCOMPARE(texts(*page)[11], QString("54000"));
        // A read of a radio not chosen leaves the page alone.
        read.bandLimitsKHz[11] = 50100;
        // radio(2) is not the chosen radio, so its read must leave the field at 54000.
        host->radio(2).setSection(BackupSection::BandLimits, read, ChangeCause::Read);
        QCOMPARE(texts(*page)[11], QString("54000"));
        QCOMPARE(host->log, QStringList{});
        // Neither switching radios nor backup reads send anything to the controller.
        QVERIFY(host->sent.empty());
    }
};

// Supplies main(), which runs every private slot as a test.
QTEST_MAIN(SegmentsPageTest)
#include "SegmentsPageTest.moc"
