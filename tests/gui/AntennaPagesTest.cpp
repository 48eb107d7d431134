/*
 * Tests the antenna-assignment page and the antenna-names page of the program. The pages are
 * tested alone, against a RecordingStation host that records the messages they send and the lines
 * they log. They are also tested inside the main window, where a ScriptedPeer plays the controller
 * over a pseudo-terminal. The helpers find band boxes and name edits by object name, and they read
 * or set each box's position as a list in band order. Each slot builds its own fixtures.
 * Data-driven slots pair a _data table with a body that fetches its columns.
 */
#include "AntennaPage.h"
#include "ChoiceIndex.h"
#include "MainForm.h"
#include "MessageCodes.h"
#include "NamesPage.h"
#include "OperatorActions.h"
#include "PageTestDoubles.h"
#include "ScriptedPeer.h"
#include "WindowTestUtil.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace tq6;
// Lets Msg serve as a QTest data column, for addColumn<Msg> and QFETCH(Msg, ...).
Q_DECLARE_METATYPE(tq6::Msg)

namespace {
// Generous: the suite shares busy cores.
constexpr int kWaitMs = 20000;
using Positions = QList<int>; // chosen position of each band box, band order

// The band boxes' names in band order.
const QStringList kBandBoxes{"se160", "se80", "se75", "se60", "se40", "se30",
                             "se20",  "se17", "se15", "se12", "se10", "se6"};

// What every band box offers before the controller has named an antenna.
const QStringList kGenericChoices{"No Antenna", "Antenna 1", "Antenna 2", "Antenna 3", "Antenna 4",
                                  "Antenna 5",  "Antenna 6", "Antenna 7", "Antenna 8"};

// The antenna number is passed to Prefixed with the UTF-8 bytes of the name, so a non-ASCII letter
// such as ö adds two bytes, not one.
Bytes withName(std::uint8_t antenna, const QString& name) {
    return Prefixed(antenna, name.toUtf8());
}

// Band numbers are 1-based: band 1 is se160 and band 12 is se6. A band outside 1..12 indexes past
// kBandBoxes.
QComboBox* bandBox(const QObject& root, int band) {
    return Find<QComboBox>(root, kBandBoxes[band - 1]);
}

// The edit's object name is edAntName followed by the antenna number, so antenna 3 is edAntName3.
QLineEdit* nameEdit(const QObject& root, int antenna) {
    return Find<QLineEdit>(root, QStringLiteral("edAntName%1").arg(antenna));
}

// Returns the entry texts in list order, so whole choice lists can be compared at once, including
// the "No Antenna" entry at position 0.
QStringList itemTexts(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// The entry each band box shows, -1 where it shows text that is none of its entries.
Positions chosenPositions(const QObject& root) {
    Positions p;
    // bandBox indexes kBandBoxes, which has twelve names, so kBandCount must not exceed twelve.
    for (int band = 1; band <= kBandCount; ++band)
        p << ChoiceIndex(bandBox(root, band));
    return p;
}

// Sets every box by keyboard, in band order. positions needs an entry for each band, so
// Positions(12, 6) puts antenna 6 on all twelve.
void choose(const QObject& root, const Positions& positions) {
    for (int band = 1; band <= kBandCount; ++band)
        ChooseWithKeys(bandBox(root, band), positions[band - 1]);
}

// The one label of `root` that reads `text`; null if none or several do.
QLabel* labelReading(const QWidget& root, const QString& text) {
    QLabel* found = nullptr;
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (label->text() != text)
            continue;
        // A second match makes the result null, so a duplicated label fails the caller just as a
        // missing one does.
        if (found)
            return nullptr;
        found = label;
    }
    return found;
}
} // namespace

// The three fixtures below are used only by tests that open the whole window. Tests of a page
// alone build their own host on the stack.
class AntennaPagesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedPeer> peer;
    // The dialogs scripted for the window: queued answers in, recorded calls out.
    std::unique_ptr<ScriptedDialogs> dialogs;
    // The main window. Its Options list no system ports and only the peer's device path.
    std::unique_ptr<TfmMain> w;

    // The window, with the controller played over a pseudo-terminal when `withPort`. Its timer
    // stands still, so no polls come in between: what the peer sends is all that arrives.
    bool openWindow(bool withPort = true) {
        peer = std::make_unique<ScriptedPeer>();
        dialogs = std::make_unique<ScriptedDialogs>();
        // If the peer could not set up its pseudo-terminal, the test ends before any window
        // exists.
        if (!peer->ok())
            return false;
        TfmMain::Options o;
        // With no system ports enumerated, the port list holds only the peer's path, whatever
        // devices the machine has.
        o.enumeratePorts = [] { return QStringList(); };
        o.extraPorts = {peer->devicePath()};
        w = std::make_unique<TfmMain>(o);
        Find<QTimer>(*w, "Timer1")->stop();
        w->setDialogs(dialogs.get());
        w->show();
        // Clicks and keys reach the window only once it is active.
        if (!QTest::qWaitForWindowActive(w.get()))
            return false;
        // With withPort false, the window stays without a port. Otherwise the peer's port is
        // clicked, and the function waits until the peer sees it open.
        return !withPort || (ClickPort(*w, peer->devicePath()) && WindowHasOpen(*peer));
    }
    // A reply from the controller on the line.
    void arrive(Msg code, const Bytes& payload) {
        // Every reply comes from kFirstRadioAddress and carries the numeric code of the Msg.
        peer->reply(tq6::code(code), kFirstRadioAddress, payload);
    }

private slots:
    // This runs after each test function. The window was handed dialogs.get(), so it is destroyed
    // before the dialogs it points to, and the peer goes last.
    void cleanup() {
        w.reset();
        dialogs.reset();
        peer.reset();
    }

    // ------------------------------------------------------------ assignment page

    void applyTable_data() {
        QTest::addColumn<Bytes>("payload");
        QTest::addColumn<Positions>("expected");
        QTest::addColumn<bool>("logged");
        // Every box starts on antenna 6, so a band left unchanged is told from one set.
        QTest::newRow("example") << Bytes{0x02, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 8}
                                 << Positions{1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 8} << true;
        // The leading byte does not change the result: 0x7E gives the same positions as 0x02.
        QTest::newRow("other leading byte")
            << Bytes{0x7E, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 8}
            << Positions{1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 8} << true;
        // One byte short of thirteen, the whole table is ignored: every box stays on 6 and nothing
        // is logged.
        QTest::newRow("twelve bytes")
            << Bytes{1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 8} << Positions(12, 6) << false;
        // Band 5 (se40) carries 9, which is past antenna 8. That box keeps its 6 while the other
        // eleven take their bytes.
        QTest::newRow("0x09 for 40 m") << Bytes{0x00, 0, 1, 2, 2, 9, 3, 4, 4, 5, 0, 7, 8}
                                       << Positions{0, 1, 2, 2, 6, 3, 4, 4, 5, 0, 7, 8} << true;
        QTest::newRow("0xFF for 40 m") << Bytes{0x00, 0, 1, 2, 2, 0xFF, 3, 4, 4, 5, 0, 7, 8}
                                       << Positions{0, 1, 2, 2, 6, 3, 4, 4, 5, 0, 7, 8} << true;
    }
    // The page is tested alone. Every box is first set to 6, then the reply is delivered straight
    // through the host. Applying a reply must send nothing back.
    void applyTable() {
        QFETCH(Bytes, payload);
        QFETCH(Positions, expected);
        QFETCH(bool, logged);
        RecordingStation host;
        AntennaPage page(host, host.dialogs());
        choose(page, Positions(12, 6));
        QCOMPARE(chosenPositions(page), Positions(12, 6));
        QVERIFY(host.deliver(Reply(Msg::AntennaTableReply, payload)));
        QCOMPARE(chosenPositions(page), expected);
        QCOMPARE(host.log, logged ? QStringList{"Antenna data received"} : QStringList{});
        QVERIFY(host.sent.empty());
    }

    // The window's line comes first, then the page's; the defaults reply carries section 2
    // in its leading byte.
    void writtenAndDefaultsTables_data() {
        QTest::addColumn<Msg>("code");
        QTest::addColumn<Bytes>("payload");
        QTest::addColumn<Positions>("expected");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("written") << Msg::AntennaTableWritten
                                 << Bytes{0x00, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0}
                                 << Positions{8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0}
                                 << QStringList{"Antenna configuration updated",
                                                "Antenna data received"};
        // With twelve bytes, the written reply still logs its own line but moves no box.
        QTest::newRow("written short")
            << Msg::AntennaTableWritten << Bytes{0x00, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0}
            << Positions(12, 6) << QStringList{"Antenna configuration updated"};
        QTest::newRow("defaults") << Msg::DefaultsRestored
                                  << Bytes{0x02, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2}
                                  << Positions{1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2}
                                  << QStringList{"Antenna data set to defaults",
                                                 "Antenna data received"};
        // A defaults reply that holds only its leading byte logs one line and leaves every box on
        // 6.
        QTest::newRow("defaults short") << Msg::DefaultsRestored << Bytes{0x02} << Positions(12, 6)
                                        << QStringList{"Antenna data set to defaults"};
    }
    // Unlike applyTable, the reply travels over the pseudo-terminal into the whole window, which
    // is why the window line and the page line both appear.
    void writtenAndDefaultsTables() {
        QFETCH(Msg, code);
        QFETCH(Bytes, payload);
        QFETCH(Positions, expected);
        QFETCH(QStringList, log);
        QVERIFY(openWindow());
        QVERIFY(ShowPage(*w, "Assign Antennas"));
        choose(*w, Positions(12, 6));
        arrive(code, payload);
        QCOMPARE(LogAfterSync(*peer, *w), log);
        QCOMPARE(chosenPositions(*w), expected);
    }

    // A non-zero typedBand means free text is typed into that box after the positions are chosen.
    // Text that matches no entry goes out as 0xFF for that band, while every other band sends its
    // position.
    void save_data() {
        QTest::addColumn<Positions>("positions");
        QTest::addColumn<int>("typedBand"); // 0: none
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Bytes>("sent");
        QTest::newRow("all none") << Positions(12, 0) << 0 << QString() << Bytes(12, 0);
        QTest::newRow("all antennas") << Positions{1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 8} << 0
                                      << QString() << Bytes{1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 8};
        QTest::newRow("typed text for 6 m") << Positions(12, 2) << 12 << QString("Mag loop")
                                            << Bytes{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0xFF};
        QTest::newRow("typed text for 160 m") << Positions(12, 0) << 1 << QString("x")
                                              << Bytes{0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        // Text typed to match an entry counts as choosing that entry.
        QTest::newRow("typed entry text") << Positions(12, 0) << 5 << QString("Antenna 4")
                                          << Bytes{0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    }
    // The page is shown and exposed first, because the keyboard choosing and typing need a visible
    // widget.
    void save() {
        QFETCH(Positions, positions);
        QFETCH(int, typedBand);
        QFETCH(QString, typed);
        QFETCH(Bytes, sent);
        RecordingStation host;
        AntennaPage page(host, host.dialogs());
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        choose(page, positions);
        if (typedBand > 0) {
            QComboBox* box = bandBox(page, typedBand);
            TypeOver(box, typed);
            // Return commits the typed text, so the box reports it as currentText even though it
            // matches no entry.
            QTest::keyClick(box, Qt::Key_Return);
            QCOMPARE(box->currentText(), typed);
            QCOMPARE(box->count(), 9); // typing never adds an entry
        }
        // Saving sends one AntennaTableWrite of twelve bytes, one per band, with no leading byte,
        // and logs nothing.
        QTest::mouseClick(Find<QPushButton>(page, "btnAntSave"), Qt::LeftButton);
        QCOMPARE(host.sent, (std::vector<RecordingStation::Sent>{{Msg::AntennaTableWrite, sent}}));
        QVERIFY(host.log.isEmpty());
    }

    // Each page's load button sends exactly one request: the table request with an empty payload,
    // and the names request with a single 0 byte.
    void loadButtons() {
        RecordingStation host;
        AntennaPage page(host, host.dialogs());
        QTest::mouseClick(Find<QPushButton>(page, "btnAntennaLoad"), Qt::LeftButton);
        QCOMPARE(host.sent, (std::vector<RecordingStation::Sent>{{Msg::AntennaTableRequest, {}}}));
        NamesPage names(host, host.dialogs());
        host.sent.clear();
        QTest::mouseClick(Find<QPushButton>(names, "btnLoadNames"), Qt::LeftButton);
        QCOMPARE(host.sent, (std::vector<RecordingStation::Sent>{{Msg::AntennaNameRequest, {0}}}));
    }

    // The assignment page asks RestoreDefaults for section 2 and the names page for section 3. A
    // "no" answer sends nothing at all.
    void defaults_data() {
        QTest::addColumn<bool>("namesPage");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<Bytes>("sent"); // empty: nothing sent
        const QString assign = "Reset antenna assignements to factory defaults?";
        const QString names = "Reset antenna names to factory defaults?";
        QTest::newRow("assignment yes") << false << true << assign << Bytes{2};
        QTest::newRow("assignment no") << false << false << assign << Bytes{};
        QTest::newRow("names yes") << true << true << names << Bytes{3};
        QTest::newRow("names no") << true << false << names << Bytes{};
    }
    // Both pages share one host. A name is delivered first so the test can see that the edit does
    // not change when the restore is only requested.
    void defaults() {
        QFETCH(bool, namesPage);
        QFETCH(bool, yes);
        QFETCH(QString, prompt);
        QFETCH(Bytes, sent);
        RecordingStation host;
        // Exactly one scripted answer is queued, matching the single AskConfirmation the click
        // must raise.
        host.scripted.confirmations = {yes};
        AntennaPage assign(host, host.dialogs());
        NamesPage names(host, host.dialogs());
        QVERIFY(host.deliver(Reply(Msg::AntennaNameReply, withName(2, "Dipole    "))));
        QCOMPARE(nameEdit(names, 2)->text(), QString("Dipole    "));
        // The "rcvd" line from the name above is dropped, so only what the click logs is checked.
        host.log.clear();
        QTest::mouseClick(namesPage ? Find<QPushButton>(names, "BitBtn3")
                                    : Find<QPushButton>(assign, "btnAntennaDefaults"),
                          Qt::LeftButton);
        QCOMPARE(host.scripted.calls.size(), std::size_t(1));
        QCOMPARE(host.scripted.calls[0].operation, QString("AskConfirmation"));
        QCOMPARE(host.scripted.calls[0].text, prompt);
        if (sent.empty())
            QVERIFY(host.sent.empty());
        else
            QCOMPARE(host.sent,
                     (std::vector<RecordingStation::Sent>{{Msg::RestoreDefaults, sent}}));
        // Nothing on the page changes until the controller answers.
        QCOMPARE(nameEdit(names, 2)->text(), QString("Dipole    "));
        QVERIFY(host.log.isEmpty());
    }

    // A name arrives for the antenna a band box has chosen: the box shows the new text at the
    // same position; a box with typed text keeps its text and stays without a choice.
    void nameArrivesWhileChosen() {
        QVERIFY(openWindow());
        QVERIFY(ShowPage(*w, "Assign Antennas"));
        arrive(Msg::AntennaTableReply, {0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1});
        // The test waits for the table to be applied before typing. Otherwise the reply would
        // later set band 1 back to position 0 and overwrite the typed text.
        QTRY_COMPARE_WITH_TIMEOUT(LogLines(*w), QStringList{"Antenna data received"}, kWaitMs);
        TypeOver(bandBox(*w, 1), "Inverted L");
        arrive(Msg::AntennaNameReply, withName(3, "Beam"));
        QCOMPARE(LogAfterSync(*peer, *w),
                 (QStringList{"Antenna data received", "Antenna name #3 rcvd"}));
        // Band 7 still has position 3, and its shown text follows the renamed entry.
        QCOMPARE(bandBox(*w, 7)->currentText(), QString("Beam"));
        QCOMPARE(ChoiceIndex(bandBox(*w, 7)), 3);
        QCOMPARE(bandBox(*w, 12)->currentText(), QString("Antenna 1"));
        QCOMPARE(bandBox(*w, 1)->currentText(), QString("Inverted L"));
        QCOMPARE(ChoiceIndex(bandBox(*w, 1)), -1);
        // Only entry 3 changes, and it changes in every box, including the ones that have not
        // chosen it.
        const QStringList expected{"No Antenna", "Antenna 1", "Antenna 2", "Beam",     "Antenna 4",
                                   "Antenna 5",  "Antenna 6", "Antenna 7", "Antenna 8"};
        for (int band = 1; band <= kBandCount; ++band)
            QCOMPARE(itemTexts(bandBox(*w, band)), expected);
        QCOMPARE(chosenPositions(*w), (Positions{-1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1}));
    }

    // ------------------------------------------------------------ names page

    void applyName_data() {
        QTest::addColumn<Msg>("code");
        QTest::addColumn<Bytes>("payload");
        QTest::addColumn<int>("antenna"); // 0: nothing may change
        QTest::addColumn<QString>("editText");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("reply") << Msg::AntennaNameReply << withName(3, "Dipole    ") << 3
                               << "Dipole    "
                               << "Dipole    " << QStringList{"Antenna name #3 rcvd"};
        QTest::newRow("written") << Msg::AntennaNameWritten << withName(3, "Dipole    ") << 3
                                 << "Dipole    "
                                 << "Dipole    "
                                 << QStringList{"Antenna name #3 updated", "Antenna name #3 rcvd"};
        QTest::newRow("antenna 8") << Msg::AntennaNameReply << withName(8, "Loop") << 8 << "Loop"
                                   << "Loop" << QStringList{"Antenna name #8 rcvd"};
        // The edit holds ten characters; the choice list gets the name whole.
        QTest::newRow("longer than ten")
            << Msg::AntennaNameReply << withName(1, "Vertical 40 and 30") << 1 << "Vertical 4"
            << "Vertical 40 and 30" << QStringList{"Antenna name #1 rcvd"};
        // "Größe 40" is eight characters, so the edit holds it whole even though it takes ten
        // bytes.
        QTest::newRow("UTF-8") << Msg::AntennaNameReply << withName(2, "Größe 40") << 2
                               << "Größe 40"
                               << "Größe 40" << QStringList{"Antenna name #2 rcvd"};
        // The name is kept as plain text: the edit cuts it after ten characters, to "<b>Yagi</b",
        // and the box shows all of it.
        QTest::newRow("markup is text")
            << Msg::AntennaNameReply << withName(4, "<b>Yagi</b>") << 4 << "<b>Yagi</b"
            << "<b>Yagi</b>" << QStringList{"Antenna name #4 rcvd"};
        // Antenna numbers 0 and 9 lie outside 1..8, so the reply is dropped without a log line.
        QTest::newRow("antenna 0") << Msg::AntennaNameWritten << withName(0, "Dipole") << 0
                                   << QString() << QString() << QStringList{};
        QTest::newRow("antenna 9") << Msg::AntennaNameWritten << withName(9, "Dipole") << 0
                                   << QString() << QString() << QStringList{};
        // A payload holding only the antenna number, or nothing at all, is dropped the same way.
        QTest::newRow("number alone")
            << Msg::AntennaNameWritten << Bytes{3} << 0 << QString() << QString() << QStringList{};
        QTest::newRow("empty") << Msg::AntennaNameReply << Bytes{} << 0 << QString() << QString()
                               << QStringList{};
    }
    // The table first puts antenna n on band n for bands 1 to 8 and none on bands 9 to 12. The
    // final loop then shows that a name reply keeps every position.
    void applyName() {
        QFETCH(Msg, code);
        QFETCH(Bytes, payload);
        QFETCH(int, antenna);
        QFETCH(QString, editText);
        QFETCH(QString, choice);
        QFETCH(QStringList, log);
        QVERIFY(openWindow());
        arrive(Msg::AntennaTableReply, {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0});
        QTRY_COMPARE_WITH_TIMEOUT(LogLines(*w), QStringList{"Antenna data received"}, kWaitMs);
        arrive(code, payload);
        QCOMPARE(LogAfterSync(*peer, *w), QStringList{"Antenna data received"} + log);
        QStringList choices = kGenericChoices;
        // Entry 0 is "No Antenna", so entry n of a box is antenna n, and only that entry takes the
        // new name.
        if (antenna > 0)
            choices[antenna] = choice;
        for (int n = 1; n <= kAntennaCount; ++n)
            QCOMPARE(nameEdit(*w, n)->text(), n == antenna ? editText : QString());
        for (int band = 1; band <= kBandCount; ++band) {
            QCOMPARE(itemTexts(bandBox(*w, band)), choices);
            QCOMPARE(ChoiceIndex(bandBox(*w, band)), band <= 8 ? band : 0);
        }
    }

    // answer is the text the name dialog returns. shown is what the edit displays afterwards, and
    // sent is the AntennaNameWrite payload.
    void rename_data() {
        QTest::addColumn<int>("antenna");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("answer"); // as the name dialog returns it
        QTest::addColumn<QString>("shown");
        QTest::addColumn<Bytes>("sent"); // empty: nothing sent
        QTest::newRow("Yagi") << 5 << true << "Yagi      "
                              << "Yagi      " << Bytes{0x05, 0x59, 0x61, 0x67, 0x69, 0x20,
                                                       0x20, 0x20, 0x20, 0x20, 0x20};
        QTest::newRow("Long Wire") << 2 << true << "Long Wire "
                                   << "Long Wire " << withName(2, "Long Wire ");
        QTest::newRow("empty") << 8 << true << "          "
                               << "          " << withName(8, "          ");
        // G, r, ö, ß, e, space, 4 and 0 take 1+1+2+2+1+1+1+1 = 10 bytes: exactly the limit, so
        // nothing is cut.
        QTest::newRow("non-ASCII at the limit") << 4 << true << "Größe 40"
                                                << "Größe 40" << withName(4, "Größe 40");
        // Ten letters of two bytes each: only five fit the controller's ten bytes.
        QTest::newRow("too long, two-byte letters") << 1 << true << "ÄÖÜÄÖÜÄÖÜÄ"
                                                    << "ÄÖÜÄÖ" << withName(1, "ÄÖÜÄÖ");
        // Nine ASCII characters and Ä make eleven bytes. Since Ä cannot be split, it is dropped
        // and a space fills the tenth byte.
        QTest::newRow("too long, cut inside a letter") << 6 << true << "Yagi 20m Ä"
                                                       << "Yagi 20m  " << withName(6, "Yagi 20m  ");
        // The dialog is dismissed, so the edit keeps the delivered "Dipole    " and no write is
        // sent.
        QTest::newRow("cancelled") << 3 << false << "Beam      "
                                   << "Dipole    " << Bytes{};
    }
    // Clicking the read-only edit opens AskAntennaName, with the antenna number as its text and
    // the current name as its initial value. The edit takes the new name at once, before any
    // answer from the controller.
    void rename() {
        QFETCH(int, antenna);
        QFETCH(bool, accepted);
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        QFETCH(Bytes, sent);
        RecordingStation host;
        host.scripted.answers = {{accepted, answer}};
        NamesPage page(host, host.dialogs());
        page.show();
        QVERIFY(host.deliver(Reply(Msg::AntennaNameReply, withName(antenna, "Dipole    "))));
        host.log.clear();
        QLineEdit* edit = nameEdit(page, antenna);
        QCOMPARE(edit->text(), QString("Dipole    "));
        QTest::mouseClick(edit, Qt::LeftButton);
        QCOMPARE(host.scripted.calls.size(), std::size_t(1));
        QCOMPARE(host.scripted.calls[0].operation, QString("AskAntennaName"));
        QCOMPARE(host.scripted.calls[0].text, QString::number(antenna));
        QCOMPARE(host.scripted.calls[0].initial, QString("Dipole    "));
        QCOMPARE(edit->text(), shown);
        if (sent.empty())
            QVERIFY(host.sent.empty());
        else
            QCOMPARE(host.sent,
                     (std::vector<RecordingStation::Sent>{{Msg::AntennaNameWrite, sent}}));
        QVERIFY(host.log.isEmpty()); // lines come with the controller's answer
    }

    // The edits take no typing, but Enter, Return or Space on a focused edit opens the dialog.
    void renameFromTheKeyboard_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("opens");
        QTest::newRow("Return") << int(Qt::Key_Return) << true;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << true;
        QTest::newRow("Space") << int(Qt::Key_Space) << true;
        QTest::newRow("letter") << int(Qt::Key_A) << false;
        QTest::newRow("Delete") << int(Qt::Key_Delete) << false;
    }
    // The page must be the active window so that Tab and key presses reach the edit through real
    // focus.
    void renameFromTheKeyboard() {
        QFETCH(int, key);
        QFETCH(bool, opens);
        RecordingStation host;
        host.scripted.answers = {{true, "Beam      "}};
        NamesPage page(host, host.dialogs());
        page.show();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QVERIFY(host.deliver(Reply(Msg::AntennaNameReply, withName(7, "Loop      "))));
        QLineEdit* edit = nameEdit(page, 7);
        QCOMPARE(edit->text(), QString("Loop      "));
        // The edit must accept Tab focus, or TabTo could not reach it from the keyboard.
        QVERIFY(edit->focusPolicy() & Qt::TabFocus);
        QVERIFY(TabTo(edit));
        QVERIFY(host.scripted.calls.empty()); // reaching it opens nothing
        // Only Return, Enter and Space open the dialog. An opened dialog's accepted answer sends
        // one write and replaces the text.
        QTest::keyClick(edit, Qt::Key(key));
        QCOMPARE(host.scripted.calls.size(), std::size_t(opens ? 1 : 0));
        QCOMPARE(edit->text(), QString(opens ? "Beam      " : "Loop      "));
        QCOMPARE(host.sent.size(), std::size_t(opens ? 1 : 0));
    }

    // Every edit and box is reached through its label, as an assistive tool finds it.
    void controlsAreNamedForAssistiveTools() {
        RecordingStation host;
        NamesPage names(host, host.dialogs());
        AntennaPage assign(host, host.dialogs());
        for (int n = 1; n <= kAntennaCount; ++n) {
            const QLabel* label = labelReading(names, QString("%1:").arg(n));
            QVERIFY2(label, qPrintable(QString("one label %1:").arg(n)));
            auto* edit = qobject_cast<QLineEdit*>(label->buddy());
            QVERIFY(edit);
            QCOMPARE(edit->objectName(), QString("edAntName%1").arg(n));
            QCOMPARE(edit->accessibleName(), QString("Antenna %1 name").arg(n));
            QVERIFY(edit->isReadOnly());
        }
        const QStringList metres{"160", "80", "75", "60", "40", "30",
                                 "20",  "17", "15", "12", "10", "6"};
        for (int band = 1; band <= kBandCount; ++band) {
            const QLabel* label = labelReading(assign, metres[band - 1] + ':');
            QVERIFY2(label, qPrintable(metres[band - 1]));
            auto* box = qobject_cast<QComboBox*>(label->buddy());
            QVERIFY(box);
            QCOMPARE(box->objectName(), kBandBoxes[band - 1]);
            QVERIFY(!box->accessibleName().isEmpty());
            QCOMPARE(label->objectName(), QString("Label%1").arg(band));
            QCOMPARE(itemTexts(box), kGenericChoices);
            // Before any table arrives, each box offers the generic choices and shows "No
            // Antenna".
            QCOMPARE(box->currentText(), QString("No Antenna"));
        }
        // Every button on both pages must have an accessible name. When one lacks it, the failure
        // message prints that button's object name.
        for (QPushButton* b :
             names.findChildren<QPushButton*>() + assign.findChildren<QPushButton*>())
            QVERIFY2(!b->accessibleName().isEmpty(), qPrintable(b->objectName()));
    }

    // With the port closed the rename is dropped: the edit shows the new name, the choices keep
    // the old one until the controller confirms it.
    void renameWithoutPortKeepsChoices() {
        // No port is clicked, so nothing the page sends can reach the peer.
        QVERIFY(openWindow(false));
        // The dialog answer is queued after the window exists and before the edit is clicked.
        dialogs->answers = {{true, "Beam      "}};
        QVERIFY(ShowPage(*w, "Names"));
        QTest::mouseClick(nameEdit(*w, 3), Qt::LeftButton);
        QCOMPARE(dialogs->calls.size(), std::size_t(1));
        QCOMPARE(nameEdit(*w, 3)->text(), QString("Beam      "));
        for (int band = 1; band <= kBandCount; ++band)
            QCOMPARE(bandBox(*w, band)->itemText(3), QString("Antenna 3"));
        QVERIFY(LogLines(*w).isEmpty());
        // rawReceived holds every byte the peer got, so an empty buffer shows that no write
        // reached the line.
        QVERIFY(peer->rawReceived.empty());
    }

    // ------------------------------------------------------------ end to end

    // Against a controller played over a pseudo-terminal: the link-up fills both pages, a
    // rename typed from the keyboard reaches the controller, and its confirmation comes back
    // into every band box.
    void endToEnd() {
        ScriptedPeer peer;
        QVERIFY(peer.ok());
        const QStringList names{"Yagi      ", "Dipole    ", "Long Wire ", "Größe 40",
                                "Vertical  ", "Beam      ", "Loop      ", "Beverage  "};
        // The peer answers each request by its code: a status reply for every poll, a fixed table,
        // all eight names in a single answer, and a name write echoed back with the same payload.
        peer.onRequest(code(Msg::StatusPoll), [](const RequestFrame&) {
            return FormatReply(code(Msg::StatusReply), kFirstRadioAddress, {1});
        });
        peer.onRequest(code(Msg::AntennaTableRequest), [](const RequestFrame&) {
            return FormatReply(code(Msg::AntennaTableReply), kFirstRadioAddress,
                               {0x02, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 8});
        });
        peer.onRequest(code(Msg::AntennaNameRequest), [&](const RequestFrame&) {
            std::string all;
            for (int n = 8; n >= 1; --n) // any order will do
                all += FormatReply(code(Msg::AntennaNameReply), kFirstRadioAddress,
                                   withName(std::uint8_t(n), names[n - 1]));
            return all;
        });
        peer.onRequest(code(Msg::AntennaNameWrite), [](const RequestFrame& f) {
            // The reply copies the written payload, so the confirmation carries exactly the name
            // the window sent.
            return FormatReply(code(Msg::AntennaNameWritten), kFirstRadioAddress, f.Payload);
        });

        ScriptedDialogs dialogs;
        TfmMain::Options o;
        o.enumeratePorts = [] { return QStringList(); };
        o.extraPorts = {peer.devicePath()};
        TfmMain w(o);
        w.setDialogs(&dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QVERIFY(ClickPort(w, peer.devicePath()));

        // The test waits for the first name and for the connection LED before checking the rest.
        // The link-up requests run over the line while the event loop turns.
        QTRY_COMPARE_WITH_TIMEOUT(nameEdit(w, 1)->text(), names[0], kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(LedText(w), QString("Connected"), kWaitMs);
        for (int n = 1; n <= kAntennaCount; ++n)
            QCOMPARE(nameEdit(w, n)->text(), names[n - 1]);
        // The table matches the "example" row of applyTable_data, so band 9 shows antenna 5's
        // name.
        QCOMPARE(chosenPositions(w), (Positions{1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 8}));
        QCOMPARE(bandBox(w, 9)->currentText(), names[4]);
        for (int band = 1; band <= kBandCount; ++band)
            QCOMPARE(itemTexts(bandBox(w, band)), QStringList{"No Antenna"} + names);
        const QStringList log = LogLines(w);
        QVERIFY(log.contains("Antenna data received"));
        // Only name replies produce " rcvd" lines here, and there is one for each of the eight
        // antennas.
        QCOMPARE(log.filter(" rcvd").size(), 8);

        // Rename antenna 3 (chosen for 40 and 30 m) from the keyboard.
        peer.clear();
        dialogs.answers = {{true, "Inv Vee   "}};
        QVERIFY(ShowPage(w, "Names"));
        QVERIFY(TabTo(nameEdit(w, 3)));
        QVERIFY(dialogs.calls.empty());
        QTest::keyClick(nameEdit(w, 3), Qt::Key_Space);
        QCOMPARE(dialogs.calls.size(), std::size_t(1));
        QCOMPARE(dialogs.calls[0].operation, QString("AskAntennaName"));
        const auto isWrite = [&] {
            for (const auto& r : peer.received)
                if (r.frame.Code == code(Msg::AntennaNameWrite))
                    return true;
            return false;
        };
        // The write crosses the pseudo-terminal asynchronously, so the test waits for it before
        // checking frames.
        QTRY_VERIFY_WITH_TIMEOUT(isWrite(), kWaitMs);
        for (const auto& r : peer.received)
            if (r.frame.Code == code(Msg::AntennaNameWrite))
                QCOMPARE(r.frame, (RequestFrame{kFirstRadioAddress, code(Msg::AntennaNameWrite),
                                                withName(3, "Inv Vee   ")}));
        // The bytes on the line are checked as well as the decoded frame, including the carriage
        // return that ends the frame.
        QVERIFY(peer.rawReceived.find("[R19T4EH03496E7620566565202020]\r") != std::string::npos);
        // The echoed confirmation renames entry 3 in every box, while the edit already changed at
        // the click.
        QTRY_COMPARE_WITH_TIMEOUT(bandBox(w, 1)->itemText(3), QString("Inv Vee   "), kWaitMs);
        for (int band = 1; band <= kBandCount; ++band)
            QCOMPARE(bandBox(w, band)->itemText(3), QString("Inv Vee   "));
        // Bands 5 and 6 chose antenna 3 in the table, so their shown text follows the rename and
        // their positions stay the same.
        QCOMPARE(bandBox(w, 5)->currentText(), QString("Inv Vee   "));
        QCOMPARE(bandBox(w, 6)->currentText(), QString("Inv Vee   "));
        QCOMPARE(chosenPositions(w), (Positions{1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 8}));
        QTRY_COMPARE_WITH_TIMEOUT(LogLines(w).last(), QString("Antenna name #3 rcvd"), kWaitMs);
        QCOMPARE(LogLines(w).mid(LogLines(w).size() - 2),
                 (QStringList{"Antenna name #3 updated", "Antenna name #3 rcvd"}));

        // The assignment page's Names button asks for the names again.
        peer.clear();
        QVERIFY(ShowPage(w, "Assign Antennas"));
        QTest::mouseClick(Find<QPushButton>(w, "btnGetNames"), Qt::LeftButton);
        // Status polls are filtered out because Timer1 is running and may send one at any moment
        // during the wait.
        const auto namesAsked = [&] {
            std::vector<RequestFrame> frames;
            for (const auto& r : peer.received)
                if (r.frame.Code != code(Msg::StatusPoll))
                    frames.push_back(r.frame);
            return frames;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!namesAsked().empty(), kWaitMs);
        QCOMPARE(namesAsked(), (std::vector<RequestFrame>{
                                   {kFirstRadioAddress, code(Msg::AntennaNameRequest), {0}}}));
    }
};

// QTEST_MAIN creates the application object and runs each private slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(AntennaPagesTest)
#include "AntennaPagesTest.moc"
