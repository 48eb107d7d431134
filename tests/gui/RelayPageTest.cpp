/*
 * Drives the relay page on its own: a list of twelve bands, sixteen relay panels showing one
 * sixteen-bit pattern per band, and Save, Load and Set to Defaults buttons. A recording host
 * stands in for the link, the settings and the dialogs, and replies are fed to it as if from the
 * controller for radio 1. The helpers turn user steps into observations: asksOnLeavingFor tells
 * whether a band has unsaved toggles, savedPattern reads the page's pattern for a band through
 * Save, and loadedBand reads the current band through Load. RelayColours gives one character per
 * relay: '.' clear, 't' set but unsaved, 'D' as the controller reported it; bit 0 of a pattern is
 * relay 1 and bit 15 is relay 16.
 */
#include "RelayPage.h"

#include "MessageCodes.h"
#include "OperatorActions.h"
#include "PageTestDoubles.h"
#include "WindowTestUtil.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace tq6;
using Sent = RecordingStation::Sent;
using SentList = std::vector<Sent>;
// Lets SentList serve as a column type in the data-driven tests.
Q_DECLARE_METATYPE(SentList)

namespace {

// Returns empty both for an empty file and for one that cannot be opened, such as a path not yet
// written.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What Save sends for a band's pattern: band, then the pattern big-endian.
Bytes WritePayload(int band, int pattern) {
    // For band 1 and pattern 0x0102 this gives 01 01 02, the bytes saveAfterTogglesThenWritten
    // expects.
    return {std::uint8_t(band), std::uint8_t(pattern >> 8), std::uint8_t(pattern & 0xFF)};
}

} // namespace

class RelayPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<RecordingStation> host;
    std::unique_ptr<RelayPage> page;

    // Panels are numbered 1 to 16, as captioned on screen.
    RelayPanel* panel(int r) const { return PanelOf(*page, r); }
    QListWidget* bands() const { return Find<QListWidget>(*page, "lbBand"); }
    QPushButton* button(const char* name) const { return Find<QPushButton>(*page, name); }
    QPushButton* saveButton() const { return button("btnRelaySave"); }
    QPushButton* loadButton() const { return button("btnAntennaLoad1"); }
    QPushButton* defaultsButton() const { return button("btnAntennaDefaults1"); }

    // A plain click is a press and release with no countdown ticks between them, so it toggles.
    void click(int relay) { QTest::mouseClick(panel(relay), Qt::LeftButton); }
    void clickRow(int row) {
        // Scrolls first so the item's rectangle lies inside the viewport; a click at its centre
        // then selects it as a mouse would. This needs the page shown, which init does.
        QListWidgetItem* item = bands()->item(row);
        bands()->scrollToItem(item);
        QTest::mouseClick(bands()->viewport(), Qt::LeftButton, {},
                          bands()->visualItemRect(item).center());
    }
    // Press, let the 50 ms timer tick `ticks` times, release.
    void hold(int relay, int ticks) {
        QTest::mousePress(panel(relay), Qt::LeftButton);
        // The test calls TickPressCountdown itself instead of waiting on the timer, so the tick
        // count is exact: 19 toggles, while 20 or more renames.
        for (int i = 0; i < ticks; ++i)
            page->TickPressCountdown();
        QTest::mouseRelease(panel(relay), Qt::LeftButton);
    }
    // A reply from the controller for radio 1, as the link hands it to the page.
    bool arrive(std::uint8_t code, const Bytes& payload) {
        return host->deliver(Reply(static_cast<Msg>(code), payload, kFirstRadioAddress));
    }
    // Clicks band row `row`, refusing any save question: whether the page asked it, i.e.
    // whether the band being left had unsaved changes.
    bool asksOnLeavingFor(int row) {
        // Only questions raised by this click count; earlier calls stay on the record untouched.
        const auto before = host->scripted.calls.size();
        clickRow(row);
        for (auto i = before; i < host->scripted.calls.size(); ++i)
            if (host->scripted.calls[i].text.endsWith(" has changed. Save changes?"))
                return true;
        return false;
    }
    // The pattern the page holds for `band`, as Save sends it: chooses the band (refusing any
    // save question) and saves. Takes everything sent so far off the record.
    Bytes savedPattern(int band) {
        // Band n sits at row n-1; the row is clicked only when it is not already current, since
        // clicking it again asks the question and requests the band again.
        if (bands()->currentRow() != band - 1)
            clickRow(band - 1);
        // Clearing before and exchanging after leaves sent empty, so callers can keep checking it.
        host->sent.clear();
        QTest::mouseClick(saveButton(), Qt::LeftButton);
        const SentList sent = std::exchange(host->sent, {});
        // Anything other than one RelayTableWrite yields a two-byte value that no three-byte
        // WritePayload can equal, so the comparison fails visibly.
        return sent.size() == 1 && sent[0].code == Msg::RelayTableWrite ? sent[0].payload
                                                                        : Bytes{0xDE, 0xAD};
    }
    // The band the page works on, as Load asks for it. Takes the request off the record.
    int loadedBand() {
        const auto before = host->sent.size();
        QTest::mouseClick(loadButton(), Qt::LeftButton);
        // Returns -1 when Load sent anything other than one single-byte RelayTableRequest; -1
        // never matches a band in 1 to 12.
        if (host->sent.size() != before + 1 || host->sent.back().code != Msg::RelayTableRequest ||
            host->sent.back().payload.size() != 1)
            return -1;
        // The band byte is 1-based: row 9 gives band 10.
        const int band = host->sent.back().payload[0];
        host->sent.pop_back();
        return band;
    }
    // An assistive tool's "press" on a panel: a click that comes without a mouse press.
    void pressForAssistiveTool(int relay) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(panel(relay));
        QVERIFY(iface && iface->actionInterface());
        // The panel must offer the standard press action; performing it emits clicked without any
        // mouse event.
        const QString press = QAccessibleActionInterface::pressAction();
        QVERIFY(iface->actionInterface()->actionNames().contains(press));
        QSignalSpy clicked(panel(relay), &QAbstractButton::clicked);
        iface->actionInterface()->doAction(press);
        // clicked may already have fired inside doAction, in which case wait times out and a count
        // of one is accepted instead.
        QVERIFY(clicked.wait(5000) || clicked.count() == 1);
    }

private slots:
    void init() {
        // Each test gets its own temporary folder, so the settings file starts absent and the
        // rename tests can check its exact bytes.
        dir = std::make_unique<QTemporaryDir>();
        host = std::make_unique<RecordingStation>();
        host->settings.path = dir->filePath("tq6config.ini");
        page = std::make_unique<RelayPage>(*host, host->dialogs(), host->settings);
        // The size and show give the list and panels real geometry, which clickRow's item
        // rectangle and the column layout check depend on.
        page->resize(460, 250);
        page->show();
    }
    void cleanup() {
        page.reset();
        host.reset();
        dir.reset();
    }

    void startState() {
        QCOMPARE(page->objectName(), QString("shRelays"));
        QCOMPARE(page->group()->title(), QString("KZ-7 Relay Configuration"));
        QCOMPARE(Find<QGroupBox>(*page, "GroupBox8")->title(), QString("Band"));
        QCOMPARE(Find<QGroupBox>(*page, "GroupBox9")->title(), QString("Relays"));
        QCOMPARE(bands()->count(), 12);
        QCOMPARE(bands()->item(0)->text(), QString("160"));
        QCOMPARE(bands()->item(11)->text(), QString("6"));
        QVERIFY(bands()->item(0)->isSelected());
        // Sixteen dots: no relay is set before any reply.
        QCOMPARE(RelayColours(*page), QString("................"));
        for (int r = 1; r <= 16; ++r) {
            QCOMPARE(panel(r)->relay(), r);
            QCOMPARE(panel(r)->caption(), QString::number(r));
            QCOMPARE(panel(r)->accessibleName(), QString("Relay %1").arg(r));
            QCOMPARE(panel(r)->accessibleDescription(), QString("clear"));
            QCOMPARE(panel(r)->font().pixelSize(), 11);
        }
        QCOMPARE(saveButton()->text(), QString("Save"));
        QVERIFY(saveButton()->isDefault());
        QCOMPARE(loadButton()->text(), QString("Load"));
        QCOMPARE(defaultsButton()->text(), QString("Set to Defaults"));
        QVERIFY(host->sent.empty());
        // Band 1 is the band being worked on.
        QCOMPARE(loadedBand(), 1);
        // Nothing unsaved: choosing the band again asks nothing.
        QVERIFY(!asksOnLeavingFor(0));
        QVERIFY(host->scripted.calls.empty());
        // Choosing the current band again still asks the controller for it, here band 1.
        QCOMPARE(host->sent, (SentList{{Msg::RelayTableRequest, {1}}}));
        host->sent.clear();
        // An assistive tool's press toggles, whatever the press countdown says: only the
        // mouse is timed for a long press.
        pressForAssistiveTool(4);
        QVERIFY(host->scripted.calls.empty());
        // Relay 4 is now set and unsaved.
        QCOMPARE(RelayColours(*page), QString("...t............"));
        // Nor is the page busy repainting: clicks toggle.
        click(4);
        QCOMPARE(RelayColours(*page), QString("................"));
        QVERIFY(host->sent.empty());
    }

    // Four columns of four: 1-4 down the first column, 5-8 the second ...
    void panelsStandInFourColumns() {
        // The column top for relay r is (r-1)/4*4+1: relay 7 shares its x with relay 5, lies below
        // relay 6 and stands right of relay 3.
        for (int r = 1; r <= 16; ++r) {
            const QPoint at = panel(r)->pos();
            const QPoint top = panel((r - 1) / 4 * 4 + 1)->pos();
            QCOMPARE(at.x(), top.x());
            if ((r - 1) % 4)
                QVERIFY(at.y() > panel(r - 1)->pos().y());
            if (r > 4)
                QVERIFY(at.x() > panel(r - 4)->pos().x());
        }
    }

    // Columns: the reply, the row chosen before it arrives, the band and pattern Save must then
    // send, the log, the panels drawn, and whether unsaved toggles remain. Relay 7 alone is
    // pattern 0x0040.
    void answers_data() {
        QTest::addColumn<std::uint8_t>("code");
        QTest::addColumn<Bytes>("payload");
        QTest::addColumn<int>("selectedRow");
        QTest::addColumn<int>("band");
        QTest::addColumn<int>("pattern");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QString>("panels");
        QTest::addColumn<bool>("changedAfter");
        // Each row starts with relay 7 of band 1 toggled on: unsaved, shown as 't'; then the
        // operator chooses the row's band (refusing to save) before the answer arrives.
        const auto reply = code(Msg::RelayTableReply);
        const auto written = code(Msg::RelayTableWritten);
        // Band 3 is 75M; 0x8001 sets bits 0 and 15, drawn as relays 1 and 16.
        QTest::newRow("75M shown")
            << reply << Bytes{0x03, 0x80, 0x01} << 2 << 3 << 0x8001
            << QStringList{"Relay data for 75M received"} << "D..............D" << false;
        // A write echo for band 1 with 0x0102 draws relays 2 and 9 and takes the place of relay
        // 7's unsaved toggle.
        QTest::newRow("160M written")
            << written << Bytes{0x01, 0x01, 0x02} << 0 << 1 << 0x0102
            << QStringList{"Relay data for 160M updated"} << ".D......D......." << false;
        // The repaint follows the list: band 1's own copy, now drawn as the controller's.
        QTest::newRow("another band")
            << reply << Bytes{0x03, 0x80, 0x01} << 0 << 3 << 0x8001
            << QStringList{"Relay data for 75M received"} << "......D........." << false;
        // The fourth byte is ignored; band 12 is 6M, and 0xFFFF sets all sixteen relays.
        QTest::newRow("four bytes")
            << reply << Bytes{0x0C, 0xFF, 0xFF, 0x01} << 11 << 12 << 0xFFFF
            << QStringList{"Relay data for 6M received"} << "DDDDDDDDDDDDDDDD" << false;
        // Band 0 and band 13 fall outside 1 to 12; like the too-short and empty payloads they are
        // dropped, with no log, relay 7 still unsaved and band 1 still holding 0x0040.
        QTest::newRow("band 0") << reply << Bytes{0x00, 0x80, 0x01} << 0 << 1 << 0x0040
                                << QStringList{} << "......t........." << true;
        QTest::newRow("band 13") << reply << Bytes{0x0D, 0x80, 0x01} << 0 << 1 << 0x0040
                                 << QStringList{} << "......t........." << true;
        QTest::newRow("two bytes") << reply << Bytes{0x03, 0x80} << 0 << 1 << 0x0040
                                   << QStringList{} << "......t........." << true;
        QTest::newRow("empty") << written << Bytes{} << 0 << 1 << 0x0040 << QStringList{}
                               << "......t........." << true;
    }
    // Ends by toggling relay 16 on the answered band and saving again, so the expected pattern has
    // bit 15 flipped; for example, 0x8001 becomes 0x0001.
    void answers() {
        QFETCH(std::uint8_t, code);
        QFETCH(Bytes, payload);
        QFETCH(int, selectedRow);
        QFETCH(int, band);
        QFETCH(int, pattern);
        QFETCH(QStringList, log);
        QFETCH(QString, panels);
        QFETCH(bool, changedAfter);
        click(7);
        QCOMPARE(RelayColours(*page), QString("......t........."));
        // Leaving band 1 refuses the save, and the panels keep the toggle because a band change
        // alone repaints nothing. The records are then cleared so only the reply's effects are
        // compared.
        if (selectedRow != 0) {
            QVERIFY(asksOnLeavingFor(selectedRow));
            QCOMPARE(RelayColours(*page), QString("......t........."));
            host->sent.clear();
            host->scripted.calls.clear();
        }
        QVERIFY(arrive(code, payload));
        QCOMPARE(host->log, log);
        QCOMPARE(RelayColours(*page), panels);
        QVERIFY(host->sent.empty());
        // Unsaved toggles are still there only when the answer was not taken.
        QCOMPARE(asksOnLeavingFor(5), changedAfter);
        // The answered band holds the pattern ...
        QCOMPARE(savedPattern(band), WritePayload(band, pattern));
        // ... and the repaint is over: a click toggles again.
        click(16);
        QCOMPARE(savedPattern(band), WritePayload(band, pattern ^ 0x8000));
    }

    // Relays 2 and 9 are bits 1 and 8, pattern 0x0102, sent as 01 01 02.
    void saveAfterTogglesThenWritten() {
        click(2);
        click(9);
        QCOMPARE(RelayColours(*page), QString(".t......t......."));
        QVERIFY(host->sent.empty()); // toggles stay on the page until Save
        QTest::mouseClick(saveButton(), Qt::LeftButton);
        QCOMPARE(host->sent, (SentList{{Msg::RelayTableWrite, {0x01, 0x01, 0x02}}}));
        // Saving does not redraw: the toggles stay 't' until the controller echoes the write.
        QCOMPARE(RelayColours(*page), QString(".t......t......."));
        // Saved: choosing the band again asks nothing, it only reads the band back.
        QVERIFY(!asksOnLeavingFor(0));
        QCOMPARE(host->sent, (SentList{{Msg::RelayTableWrite, {0x01, 0x01, 0x02}},
                                       {Msg::RelayTableRequest, {1}}}));
        // The echo turns them to 'D' and logs the band by name.
        QVERIFY(arrive(code(Msg::RelayTableWritten), {0x01, 0x01, 0x02}));
        QCOMPARE(RelayColours(*page), QString(".D......D......."));
        QCOMPARE(host->log, QStringList{"Relay data for 160M updated"});
    }

    void toggleClearsAndSetsAgain() {
        // 0x0010 is bit 4, which is relay 5.
        QVERIFY(arrive(code(Msg::RelayTableReply), {0x01, 0x00, 0x10}));
        QCOMPARE(RelayColours(*page), QString("....D..........."));
        click(5);
        QCOMPARE(RelayColours(*page), QString("................"));
        QCOMPARE(panel(5)->accessibleDescription(), QString("clear"));
        // A cleared relay is an unsaved change too.
        QVERIFY(asksOnLeavingFor(0));
        click(5);
        // Setting relay 5 again shows 't', not 'D', and still counts as unsaved, although the
        // pattern now equals what the controller sent.
        QCOMPARE(RelayColours(*page), QString("....t..........."));
        QCOMPARE(panel(5)->accessibleDescription(), QString("set"));
        QVERIFY(asksOnLeavingFor(0));
        QCOMPARE(savedPattern(1), (Bytes{0x01, 0x00, 0x10}));
    }

    // With nothing toggled, Save still sends band 1 with an all-zero pattern.
    void saveWithoutChangesSendsAllClear() {
        QTest::mouseClick(saveButton(), Qt::LeftButton);
        QCOMPARE(host->sent, (SentList{{Msg::RelayTableWrite, {0x01, 0x00, 0x00}}}));
    }

    void loadAsksForTheCurrentBand() {
        // Row 9 is band 10; Load sends the band chosen in the list.
        clickRow(9);
        host->sent.clear();
        QTest::mouseClick(loadButton(), Qt::LeftButton);
        QCOMPARE(host->sent, (SentList{{Msg::RelayTableRequest, {10}}}));
    }

    // Released before the countdown ran out: a toggle; held for 20 ticks or more: a rename.
    void clickVersusLongPress_data() {
        QTest::addColumn<int>("ticksBefore");
        QTest::addColumn<int>("ticksHeld");
        QTest::addColumn<bool>("renames");
        QTest::newRow("quick") << 0 << 0 << false;
        QTest::newRow("one tick") << 0 << 1 << false;
        QTest::newRow("19 ticks") << 0 << 19 << false;
        QTest::newRow("20 ticks") << 0 << 20 << true;
        QTest::newRow("40 ticks") << 0 << 40 << true;
        // A new press starts the countdown again, whatever ran down before.
        QTest::newRow("old countdown run out") << 50 << 3 << false;
    }
    // One rename answer is scripted in every row, but it is used only when a long press asks for a
    // name, so the short rows record no dialog call.
    void clickVersusLongPress() {
        QFETCH(int, ticksBefore);
        QFETCH(int, ticksHeld);
        QFETCH(bool, renames);
        // These ticks run with no press held, to show they do not carry over into the next press.
        for (int i = 0; i < ticksBefore; ++i)
            page->TickPressCountdown();
        host->scripted.answers.push_back({true, "Tuner"});
        hold(5, ticksHeld);
        QVERIFY(host->sent.empty());
        if (renames) {
            QCOMPARE(host->scripted.calls.size(), std::size_t(1));
            QCOMPARE(host->scripted.calls[0].operation, QString("AskText"));
            QCOMPARE(host->scripted.calls[0].text, QString("Name for relay 5"));
            QCOMPARE(host->scripted.calls[0].initial, QString("5"));
            QCOMPARE(panel(5)->caption(), QString("Tuner"));
            QCOMPARE(RelayColours(*page), QString("................"));
            QVERIFY(!asksOnLeavingFor(0)); // a rename leaves nothing unsaved
        } else {
            QVERIFY(host->scripted.calls.empty());
            QCOMPARE(panel(5)->caption(), QString("5"));
            QCOMPARE(RelayColours(*page), QString("....t..........."));
            QVERIFY(asksOnLeavingFor(0));
        }
    }

    // Only the left button clicks; whatever the mouse did before, an assistive tool's press
    // still toggles.
    void rightButtonDoesNotClick() {
        // A right-button press and release toggles nothing.
        QTest::mousePress(panel(3), Qt::RightButton);
        QTest::mouseRelease(panel(3), Qt::RightButton);
        QCOMPARE(RelayColours(*page), QString("................"));
        // kLongPressTicks - 1 ticks and then one more, so the countdown has run its full length by
        // the second press; neither assistive press opens a rename.
        for (int ticks : {RelayPage::kLongPressTicks - 1, 1}) {
            for (int i = 0; i < ticks; ++i)
                page->TickPressCountdown();
            pressForAssistiveTool(3);
            QVERIFY(host->scripted.calls.empty());
        }
        QCOMPARE(RelayColours(*page), QString("................")); // toggled twice
    }

    // Section names are Radio- followed by the radio index plus one, so index 3 writes Radio-4 and
    // no choice (-1) writes Radio-0.
    void renameWritesTheSettingsEntry_data() {
        QTest::addColumn<int>("radioIndex");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("Radio 1") << 0 << QByteArray("[Radio-1]\nRelay-5=Tuner\n");
        QTest::newRow("Radio 4") << 3 << QByteArray("[Radio-4]\nRelay-5=Tuner\n");
        QTest::newRow("none chosen") << -1 << QByteArray("[Radio-0]\nRelay-5=Tuner\n");
    }
    void renameWritesTheSettingsEntry() {
        QFETCH(int, radioIndex);
        QFETCH(QByteArray, file);
        host->setRadioIndex(radioIndex);
        host->scripted.answers.push_back({true, "Tuner"});
        // 20 ticks is the shortest hold that renames.
        hold(5, 20);
        QCOMPARE(readFile(host->settings.path), file);
        QVERIFY(host->errors.isEmpty());
        // The accessible name gains the new caption after a colon.
        QCOMPARE(panel(5)->accessibleName(), QString("Relay 5: Tuner"));
    }

    void renameCancelledChangesNothing() {
        // A cancelled answer leaves the caption alone and does not create the settings file.
        host->scripted.answers.push_back({false, "Tuner"});
        hold(5, 20);
        QCOMPARE(panel(5)->caption(), QString("5"));
        QVERIFY(!QFile::exists(host->settings.path));
    }

    void renameToEmptyIsStored() {
        host->scripted.answers.push_back({true, ""});
        // An empty name is accepted as given: the caption goes blank and the entry is written with
        // an empty value.
        hold(16, 25);
        QCOMPARE(panel(16)->caption(), QString());
        QCOMPARE(readFile(host->settings.path), QByteArray("[Radio-1]\nRelay-16=\n"));
    }

    void renameKeepsTheRestOfTheFile() {
        {
            QFile f(host->settings.path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // A comment, another key in the same section, a blank line and another radio's entry
            // for the same relay; only Radio-1's Relay-5 may change.
            f.write("; station\n[Radio-1]\nRelay-1=Beam\nRelay-5=Old\n\n[Radio-2]\nRelay-5=Loop\n");
        }
        host->scripted.answers.push_back({true, "Tuner"});
        hold(5, 20);
        QCOMPARE(readFile(host->settings.path),
                 QByteArray("; station\n[Radio-1]\nRelay-1=Beam\nRelay-5=Tuner\n\n"
                            "[Radio-2]\nRelay-5=Loop\n"));
    }

    // A settings file that cannot be written is reported; the panel keeps its new name and the
    // page goes on working.
    void unwritableSettingsFileIsReported() {
        QVERIFY(QDir(dir->path()).mkdir("tq6config.ini")); // a folder where the file should be
        host->scripted.answers.push_back({true, "Tuner"});
        hold(5, 20);
        QCOMPARE(panel(5)->caption(), QString("Tuner"));
        // Exactly one error is reported, and it names both the relay and the path.
        QCOMPARE(host->errors.size(), 1);
        QVERIFY(host->errors[0].contains("relay 5"));
        QVERIFY(host->errors[0].contains(host->settings.path));
        // The page still takes clicks as toggles after the failed write.
        click(5);
        QCOMPARE(RelayColours(*page), QString("....t..........."));
    }

    // Relay 1 toggled on band 1 is 01 00 01, and row 4 is band 5. A band change always requests
    // the band chosen. When the band being left had changes, band 1 is requested again after the
    // question, whatever the answer, and a yes writes it first.
    void bandChange_data() {
        QTest::addColumn<bool>("toggled");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("row");
        QTest::addColumn<SentList>("sent");
        QTest::addColumn<bool>("changedAfter");
        const Sent write1{Msg::RelayTableWrite, {0x01, 0x00, 0x01}};
        const Sent req1{Msg::RelayTableRequest, {1}};
        const Sent req5{Msg::RelayTableRequest, {5}};
        QTest::newRow("changes, yes") << true << true << 4 << SentList{write1, req1, req5} << false;
        // Refusing keeps the toggle, so choosing the same row again still asks.
        QTest::newRow("changes, no") << true << false << 4 << SentList{req1, req5} << true;
        QTest::newRow("no changes") << false << false << 4 << SentList{req5} << false;
        QTest::newRow("same band") << false << false << 0 << SentList{req1} << false;
        QTest::newRow("same band, changes, yes")
            << true << true << 0 << SentList{write1, req1, req1} << false;
    }
    void bandChange() {
        QFETCH(bool, toggled);
        QFETCH(bool, answer);
        QFETCH(int, row);
        QFETCH(SentList, sent);
        QFETCH(bool, changedAfter);
        if (toggled)
            click(1);
        host->scripted.confirmations.push_back(answer);
        clickRow(row);
        QCOMPARE(host->sent, sent);
        if (toggled) {
            QCOMPARE(host->scripted.calls.size(), std::size_t(1));
            QCOMPARE(host->scripted.calls[0].text,
                     QString("Relay configuration for 160M has changed. Save changes?"));
            // The band change itself repaints nothing; the answers will.
            QCOMPARE(RelayColours(*page), QString("t..............."));
        } else {
            QVERIFY(host->scripted.calls.empty());
        }
        // Load asks for the band just chosen, row + 1.
        QCOMPARE(loadedBand(), row + 1);
        // Any unused answer is dropped, so the closing check refuses a question, as
        // asksOnLeavingFor expects.
        host->scripted.confirmations.clear();
        QCOMPARE(asksOnLeavingFor(row), changedAfter);
    }

    void bandChangeByKeyboard() {
        bands()->setFocus();
        // Down moves from 160 to the second band, which is requested at once.
        QTest::keyClick(bands(), Qt::Key_Down);
        QCOMPARE(host->sent, (SentList{{Msg::RelayTableRequest, {2}}}));
        QCOMPARE(loadedBand(), 2);
    }

    // The list keeps a band chosen: Ctrl+click on the chosen item does not leave it empty.
    void chosenBandCannotBeCleared() {
        QListWidgetItem* item = bands()->item(0);
        // Ctrl+click on the chosen item leaves it selected, and Load still asks for band 1.
        QTest::mouseClick(bands()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          bands()->visualItemRect(item).center());
        QVERIFY(item->isSelected());
        QCOMPARE(loadedBand(), 1);
    }

    // The controller's answer arrives while the save question is open: applied at once, drawn
    // for the item just clicked.
    void answerWhileQuestionIsOpen() {
        click(1);
        QString seenWhileOpen;
        bool delivered = false;
        // Runs while the save question is open; the reply for band 5 with 0x0006 draws relays 2
        // and 3 as 'D' for the row just clicked.
        host->scripted.whileOpen = [&] {
            delivered = arrive(code(Msg::RelayTableReply), {0x05, 0x00, 0x06});
            seenWhileOpen = RelayColours(*page);
        };
        host->scripted.confirmations.push_back(true);
        clickRow(4);
        QVERIFY(delivered);
        QCOMPARE(seenWhileOpen, QString(".DD............."));
        QCOMPARE(host->log, QStringList{"Relay data for 40M received"});
        // The order holds: first the write answered yes, then the requests for band 1 and band 5.
        QCOMPARE(host->sent, (SentList{{Msg::RelayTableWrite, {0x01, 0x00, 0x01}},
                                       {Msg::RelayTableRequest, {1}},
                                       {Msg::RelayTableRequest, {5}}}));
        QCOMPARE(loadedBand(), 5);
    }

    void defaults_data() {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<SentList>("sent");
        // Byte 4 is the relay page's section, where the radio page sends 1.
        QTest::newRow("yes") << true << SentList{{Msg::RestoreDefaults, {4}}};
        QTest::newRow("no") << false << SentList{};
    }
    void defaults() {
        QFETCH(bool, yes);
        QFETCH(SentList, sent);
        click(3);
        host->scripted.confirmations.push_back(yes);
        QTest::mouseClick(defaultsButton(), Qt::LeftButton);
        QCOMPARE(host->scripted.calls.size(), std::size_t(1));
        QCOMPARE(host->scripted.calls[0].text,
                 QString("Reset relay configuration to factory defaults?"));
        QCOMPARE(host->sent, sent);
        // Set to Defaults does not redraw, whether or not the reset was confirmed: relay 3 stays
        // toggled and unsaved.
        QCOMPARE(RelayColours(*page), QString("..t............."));
        // The toggle is still unsaved.
        QVERIFY(asksOnLeavingFor(0));
    }

    void keyboardTogglesAndRenames() {
        panel(6)->setFocus();
        // Space toggles the focused panel, and its description becomes "set".
        QTest::keyClick(panel(6), Qt::Key_Space);
        QCOMPARE(RelayColours(*page), QString(".....t.........."));
        QCOMPARE(panel(6)->accessibleDescription(), QString("set"));
        // Return toggles it back.
        QTest::keyClick(panel(6), Qt::Key_Return);
        QCOMPARE(RelayColours(*page), QString("................"));
        QVERIFY(host->sent.empty()); // Enter on a panel toggles; it does not save
        host->scripted.answers.push_back({true, "Amp & Tuner"});
        // F2 asks for a name; the & is kept as written in both the caption and the accessible
        // name.
        QTest::keyClick(panel(6), Qt::Key_F2);
        QCOMPARE(host->scripted.calls.size(), std::size_t(1));
        QCOMPARE(host->scripted.calls[0].text, QString("Name for relay 6"));
        QCOMPARE(panel(6)->caption(), QString("Amp & Tuner"));
        QCOMPARE(panel(6)->accessibleName(), QString("Relay 6: Amp & Tuner"));
        QCOMPARE(RelayColours(*page), QString("................"));
    }

    void contextMenuRenames() {
        host->scripted.answers.push_back({true, "Amp"});
        bool menuSeen = false;
        QTimer chooser;
        // The context menu runs its own event loop, so the timer polls from inside it; Down then
        // Return chooses the entry that renames.
        connect(&chooser, &QTimer::timeout, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                menuSeen = true;
                QTest::keyClick(menu, Qt::Key_Down);
                QTest::keyClick(menu, Qt::Key_Return);
            }
        });
        chooser.start(10);
        const QPoint centre = panel(8)->rect().center();
        // A keyboard-reason event at the panel's centre, sent directly, opens the menu the way a
        // menu key would.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, centre, panel(8)->mapToGlobal(centre));
        QApplication::sendEvent(panel(8), &event);
        // Stopped once sendEvent returns, by which time the menu has closed.
        chooser.stop();
        QVERIFY(menuSeen);
        QCOMPARE(host->scripted.calls.size(), std::size_t(1));
        QCOMPARE(host->scripted.calls[0].text, QString("Name for relay 8"));
        QCOMPARE(panel(8)->caption(), QString("Amp"));
    }

    // Return on the band list reaches Save, the default button, and writes relay 4 as 01 00 08; a
    // focused Load button takes Return for itself instead.
    void enterOnThePageSaves() {
        click(4);
        bands()->setFocus();
        QTest::keyClick(bands(), Qt::Key_Return);
        QCOMPARE(host->sent, (SentList{{Msg::RelayTableWrite, {0x01, 0x00, 0x08}}}));
        host->sent.clear();
        loadButton()->setFocus();
        QTest::keyClick(loadButton(), Qt::Key_Return); // a focused button takes Enter
        QCOMPARE(host->sent, (SentList{{Msg::RelayTableRequest, {1}}}));
    }
};

QTEST_MAIN(RelayPageTest)
#include "RelayPageTest.moc"
