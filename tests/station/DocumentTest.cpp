// The configuration document at the station's own level: opened with a restore's checks,
// standing in for the controller behind the Station, its undo history, and writing it back.
#include "ConfigDocument.h"
#include "IniFile.h"
#include "Sections.h"
#include "Station.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tq6;

namespace {

// A station with no line: every frame an edit would send is recorded instead.
class QuietStation : public Station {
public:
    // The Station is built with a callback that returns an empty list, and every configChanged
    // signal is recorded with all four arguments, in order, so a test can check exactly what the
    // pages would have been told.
    QuietStation() : Station({[] { return QStringList(); }, {}}) {
        connect(this, &Station::configChanged, this,
                [this](int radio, BackupSection section, int item, ChangeCause cause) {
                    changes.push_back({radio, section, item, cause});
                });
    }
    // The defaulted equality lets a whole recorded change be checked with one EXPECT_EQ.
    struct Change {
        int radio;
        BackupSection section;
        int item;
        ChangeCause cause;
        bool operator==(const Change&) const = default;
    };
    std::vector<Msg> sent;
    std::vector<Change> changes;

protected:
    // Only the message code is kept and the payload is dropped, so tests can check that nothing
    // went out or which writes went out.
    void transmit(Msg code, const Bytes&) override { sent.push_back(code); }
};

// Holds radios 1 and 3 only, so radio 2 is absent from the file. Band b gets a limit of 1000*(b+2)
// kHz (band 0 is 2000, band 4 is 6000), a default antenna of b mod 9, and a relay pattern with
// only bit b set.
StationBackup TwoRadios() {
    StationBackup b;
    b.firmwareVersion = "2.14\x1b"; // not clean text: written as its exact bytes
    for (const int n : {1, 3}) {
        RadioBackup r;
        r.radio = n;
        r.setup.type = 2;
        r.setup.baud = 3;
        r.setup.civ = 0x94;
        r.setup.switchAddress = 1;
        for (std::size_t a = 0; a < r.antennaNames.size(); ++a)
            r.antennaNames[a] = "Ant " + std::to_string(a + 1) + (a + 1 < 10 ? "     " : "    ");
        r.antennaNames[6] = "Beam\x07     "; // a name kept as exact bytes
        for (std::size_t band = 0; band < r.bandLimitsKHz.size(); ++band) {
            r.bandLimitsKHz[band] = static_cast<std::uint16_t>(1000 * (band + 2));
            r.defaultAntennas[band] = static_cast<int>(band % 9);
            r.relayPatterns[band] = static_cast<std::uint16_t>(1u << band);
        }
        b.radios.push_back(r);
    }
    return b;
}

class DocumentTest : public ::testing::Test {
protected:
    // Each test gets a fresh directory, which is removed with the fixture.
    QTemporaryDir dir;
    QString path(const char* name) { return dir.filePath(QString::fromLatin1(name)); }
    QByteArray read(const QString& p) {
        QFile f(p);
        // An unreadable file gives empty bytes, so the comparison that follows fails instead of
        // the test stopping here.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void write(const QString& p, const QByteArray& data) {
        QFile f(p);
        // ASSERT inside a void helper returns only from this helper, not from the calling test.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }
    // The error text is printed when opening is refused, and null is returned so the caller's
    // ASSERT_TRUE stops the test.
    std::unique_ptr<ConfigDocument> open(const QByteArray& data, const char* name = "c.json") {
        write(path(name), data);
        DocumentOpening o = ConfigDocument::open(path(name));
        EXPECT_TRUE(o.document) << o.error.toStdString();
        return std::move(o.document);
    }
};

TEST_F(DocumentTest, UnchangedWritesTheSameBytesEvenInAnotherLayout) {
    const QByteArray ours = BackupToJson(TwoRadios());
    // Tab indentation gives a layout that BackupToJson does not write, so matching bytes after
    // write() show that an unchanged document writes back the bytes it read.
    const QByteArray handMade = QByteArray(ours).replace("\n      ", "\n\t");
    for (const QByteArray& bytes : {ours, handMade}) {
        auto doc = open(bytes);
        ASSERT_TRUE(doc);
        EXPECT_FALSE(doc->isModified());
        // write() returns false when it succeeds, and writeTo() does the same.
        ASSERT_FALSE(doc->write());
        EXPECT_EQ(read(doc->path()), bytes);
    }
}

TEST_F(DocumentTest, TheStationsEditsGoToTheDocumentAsNamedSteps) {
    auto doc = open(BackupToJson(TwoRadios()));
    ASSERT_TRUE(doc);
    QuietStation station;
    // The index is zero-based, so index 2 selects radio 3.
    station.setRadioIndex(2); // radio 3
    station.setSource(doc.get());
    // Every section of every radio is told changed, so the pages show the document.
    EXPECT_EQ(station.changes.size(), std::size_t(kRadioCount) * Sections().size());
    station.changes.clear();
    ASSERT_EQ(station.current(), &doc->radio(3));
    EXPECT_TRUE(station.current()->known(BackupSection::BandLimits, 4));

    // The edits are built from the document's own values, so each save changes exactly one item.
    RadioBackup edited = station.current()->values();
    edited.bandLimitsKHz[4] = 7250;
    station.save(BackupSection::BandLimits, edited, 4);
    edited.antennaNames[1] = "Loop 40m  ";
    station.save(BackupSection::AntennaNames, edited, 1);

    EXPECT_TRUE(station.sent.empty());
    EXPECT_EQ(doc->undoStack().count(), 2);
    // Undo step texts are indexed oldest first.
    EXPECT_EQ(doc->undoStack().text(0).toStdString(), "40M limit, radio 3");
    EXPECT_EQ(doc->undoStack().text(1).toStdString(), "antenna 2 name, radio 3");
    // radios[1] is radio 3, because the file lists radios 1 and 3 in that order.
    EXPECT_EQ(doc->backup().radios[1].bandLimitsKHz[4], 7250);
    // A change names the radio by its number (3), not by the index given to setRadioIndex.
    EXPECT_EQ(station.changes.front(),
              (QuietStation::Change{3, BackupSection::BandLimits, 4, ChangeCause::Written}));
    EXPECT_TRUE(doc->isModified());

    // Load shows the document's value again; Set to Defaults does nothing.
    station.changes.clear();
    station.load(BackupSection::BandLimits);
    station.restoreDefaults(BackupSection::BandLimits);
    EXPECT_TRUE(station.sent.empty());
    EXPECT_FALSE(station.canRestoreDefaults());
    // Load gives exactly one Reported change, and restoreDefaults adds none.
    ASSERT_EQ(station.changes.size(), 1u);
    EXPECT_EQ(station.changes[0].cause, ChangeCause::Reported);

    // A save that changes nothing leaves no step.
    station.save(BackupSection::BandLimits, edited, 4);
    EXPECT_EQ(doc->undoStack().count(), 2);

    doc->undoStack().undo();
    doc->undoStack().undo();
    // Two undos bring back the backup as it was opened and clear the modified flag.
    EXPECT_EQ(doc->backup(), TwoRadios());
    EXPECT_EQ(station.current()->values().bandLimitsKHz[4], TwoRadios().radios[1].bandLimitsKHz[4]);
    EXPECT_FALSE(doc->isModified());
    // One redo applies only the first step, the band limit.
    doc->undoStack().redo();
    EXPECT_EQ(doc->backup().radios[1].bandLimitsKHz[4], 7250);
}

TEST_F(DocumentTest, TheControllersModelStaysItsOwn) {
    auto doc = open(BackupToJson(TwoRadios()));
    ASSERT_TRUE(doc);
    QuietStation station;
    station.setRadioIndex(0);
    station.setSource(doc.get());
    station.changes.clear();
    // A reply that still arrives goes to the controller's model, and the pages hear nothing.
    TNetPacket p;
    p.Code = code(Msg::SegmentLimitReply);
    p.Address = kFirstRadioAddress;
    p.Payload = {1, 0x07, 0xD0};
    // This is received while the document is the source; the pages must hear nothing, and the
    // document's band 0 must still show 2000.
    station.receive(p);
    EXPECT_TRUE(station.changes.empty());
    EXPECT_EQ(station.current()->values().bandLimitsKHz[0], 2000);

    // Detaching the source returns current() to the controller's own model, here radio 1.
    station.setSource(nullptr);
    EXPECT_EQ(station.current(), &station.controllerRadio(1));
    EXPECT_TRUE(station.canRestoreDefaults());
    station.save(BackupSection::BandLimits, station.current()->values(), 0);
    // Without a document, a save sends one write frame instead of pushing an undo step.
    EXPECT_EQ(station.sent, std::vector<Msg>{Msg::SegmentLimitWrite});
}

TEST_F(DocumentTest, ARadioTheFileDoesNotHoldIsNotEdited) {
    auto doc = open(BackupToJson(TwoRadios()));
    ASSERT_TRUE(doc);
    QStringList refused;
    QObject::connect(doc.get(), &ConfigDocument::refused,
                     [&refused](const QString& text) { refused << text; });
    QuietStation station;
    station.setRadioIndex(1); // radio 2: not in the file
    station.setSource(doc.get());
    // The file does not hold radio 2, so no item of it is known.
    EXPECT_FALSE(station.current()->known(BackupSection::BandLimits, 0));
    RadioBackup edited;
    edited.bandLimitsKHz[0] = 1900;
    station.save(BackupSection::BandLimits, edited, 0);
    // The message names the file by its name only, not its full path.
    EXPECT_EQ(refused, QStringList{"Radio 2 is not in c.json: nothing was changed."});
    EXPECT_EQ(doc->undoStack().count(), 0);
    EXPECT_TRUE(station.sent.empty());
}

TEST_F(DocumentTest, WhatTheWindowDoesNotShowIsKept) {
    StationBackup b = TwoRadios();
    auto doc = open(BackupToJson(b));
    ASSERT_TRUE(doc);
    RadioBackup edited = doc->backup().radios[0];
    edited.bandLimitsKHz[0] = 1900;
    // The document's save takes a radio number, so 1 is the first radio, not an index.
    doc->save(1, BackupSection::BandLimits, edited, 0);
    // A successful writeTo also moves the document's path to the new file.
    ASSERT_FALSE(doc->writeTo(path("new.json")));
    EXPECT_EQ(doc->path(), path("new.json"));
    const auto back = BackupFromJson(read(path("new.json"))).backup;
    ASSERT_TRUE(back);
    b.radios[0].bandLimitsKHz[0] = 1900;
    // A full round trip through BackupFromJson shows that the fields no page edits are kept.
    EXPECT_EQ(*back, b); // firmware bytes and the name with a control character as they were
}

// Refused exactly as a restore refuses the file, with the same words.
TEST_F(DocumentTest, RefusedFilesSayWhy) {
    // A version this reader refuses; the error is the path, then ": ", then the restore's own
    // reason.
    write(path("bad.json"), "{\"format\": \"tq6config-backup\", \"version\": 9}");
    const DocumentOpening bad = ConfigDocument::open(path("bad.json"));
    EXPECT_FALSE(bad.document);
    EXPECT_EQ(bad.error, path("bad.json") + ": " +
                             QString::fromStdString(BackupFromJson(read(path("bad.json"))).error));

    // A missing file and a directory both fail when the file is read, and the reader's reason is
    // used without the path prefix.
    for (const QString& p : {path("missing.json"), dir.path()}) {
        const DocumentOpening o = ConfigDocument::open(p);
        EXPECT_FALSE(o.document);
        EXPECT_EQ(o.error, ReadWholeFile(p, kMaxBackupFileSize).reason);
    }
    // One byte over kMaxBackupFileSize is enough to be refused.
    write(path("big.json"), QByteArray(kMaxBackupFileSize + 1, ' '));
    const DocumentOpening big = ConfigDocument::open(path("big.json"));
    EXPECT_FALSE(big.document);
    EXPECT_FALSE(big.error.isEmpty());
}

TEST_F(DocumentTest, AFailedWriteChangesNothing) {
    auto doc = open(BackupToJson(TwoRadios()));
    ASSERT_TRUE(doc);
    RadioBackup edited = doc->backup().radios[0];
    edited.bandLimitsKHz[0] = 1900;
    doc->save(1, BackupSection::BandLimits, edited, 0);
    // A folder where the file would go.
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken.json"));
    EXPECT_TRUE(doc->writeTo(path("taken.json")));
    // After the failed write the document is still modified and keeps its old path.
    EXPECT_TRUE(doc->isModified());
    EXPECT_EQ(doc->path(), path("c.json"));
}

} // namespace

int main(int argc, char** argv) {
    // The application object is created before any test runs, for the Qt classes that need one.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
