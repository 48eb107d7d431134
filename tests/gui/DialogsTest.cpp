/*
 * Drives each dialog of ModalDialogs through the keys, clicks and close requests an operator would
 * use, and checks both what the dialog showed and what the blocking call returned. Every Ask/Show
 * call runs its own modal loop, so each test first arms whenModal, whose timer fires inside that
 * loop, reads the open dialog and ends it through perform or direct input; only then does the call
 * return and the test compare results. init builds a fresh 620 by 400 main window at (100, 50) and
 * a new ModalDialogs over it for every test, and cleanup destroys the dialogs before the window.
 * Most tests are data driven, with rows added in the matching _data slot and read back by QFETCH.
 */
#include "DialogTestUtil.h"
#include "ModalDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

namespace {
// Scripted ways of ending a dialog; perform turns each into a button click, a key press on the
// focused widget, or a close request.
enum class Act { ClickOk, ClickCancel, ClickYes, ClickNo, Escape, Enter, CloseBox };

// Types text the way a keyboard with those letters would, one character per key press.
void TypeText(QWidget* w, const QString& text) {
    // Sends a press and a release per UTF-16 unit, with Key_unknown and the character as the event
    // text, so the receiver sees typed text rather than a key code; an empty string sends nothing.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

} // namespace
// Registers Act with the meta-type system so it can be a QTest data column and be read by QFETCH.
Q_DECLARE_METATYPE(Act)

class DialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> main;
    // Recreated by init for every test with main as parent; cleanup resets it before main so the
    // dialogs go before their parent window.
    std::unique_ptr<ModalDialogs> d;

    // Runs `answer` on the modal dialog once it is showing; the operation under test is
    // blocked in its own event loop meanwhile.
    void whenModal(std::function<void(QWidget*)> answer) {
        // Parented to the test object and polling every 5 ms; one call answers one showing of a
        // modal dialog, so a test that opens several dialogs arms it again before each.
        auto* poll = new QTimer(this);
        poll->setInterval(5);
        connect(poll, &QTimer::timeout, this, [poll, answer] {
            QWidget* modal = QApplication::activeModalWidget();
            // Waits until a modal widget is both active and visible, so the callback sees the
            // dialog as it is laid out and shown.
            if (!modal || !modal->isVisible())
                return;
            // Stopped before answer runs: answer may start a nested loop (the notice test raises a
            // second notice inside it), and a still running timer would call answer again there;
            // deleteLater puts the deletion off until after this timeout handler.
            poll->stop();
            poll->deleteLater();
            // Runs inside the dialog's own event loop, so locals the test captured by reference
            // are still alive; the blocked operation returns only after answer, or something it
            // schedules, ends the dialog.
            answer(modal);
        });
        poll->start();
    }

    // Width a title bar needs for the dialog's title: a bold face a fifth larger than the
    // dialog's text, centred between three buttons on each side.
    static int titleRoom(const QWidget* dialog) {
        QFont title = dialog->font();
        title.setBold(true);
        // A 13 px font becomes 13 * 6 / 5 = 15 px in integer arithmetic; a point-sized font, whose
        // pixelSize is -1, is scaled by 1.2 instead.
        if (title.pixelSize() > 0)
            title.setPixelSize(title.pixelSize() * 6 / 5);
        else
            title.setPointSizeF(title.pointSizeF() * 1.2);
        const QFontMetrics fm(title);
        // Example: a title 80 px wide in a face 16 px high needs 80 + 96 + 16 = 192 px; the looks
        // test expects the larger of this and the designed width.
        return fm.horizontalAdvance(dialog->windowTitle()) + 6 * fm.height() + 16;
    }

    // True when the label shows all of its text inside its own area.
    static bool shownWhole(const QLabel* label) {
        // Lays the text out in the label's contents rectangle with its own alignment, plus word
        // wrap when the label wraps; the bounding rectangle grows past that area when a line is
        // too long or the wrapped lines need more height, and then contains fails.
        const QRect area = label->contentsRect();
        const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect needed = label->fontMetrics().boundingRect(area, flags, label->text());
        return area.contains(needed);
    }

    static void perform(QWidget* dialog, Act a) {
        // Looks the button up by object name, falling back to the second name for dialogs whose
        // buttons are named differently.
        auto button = [dialog](const char* name, const char* otherName = nullptr) {
            QPushButton* b = dialog->findChild<QPushButton*>(name);
            if (!b && otherName)
                b = dialog->findChild<QPushButton*>(otherName);
            if (!b) {
                // Closed all the same, so a failing test does not hang in the dialog.
                static_cast<QDialog*>(dialog)->done(mrNone);
                // QFAIL records the failure but returns from this lambda only, not from perform or
                // the test slot.
                QFAIL(name);
            }
            QTest::mouseClick(b, Qt::LeftButton);
        };
        // Keys go to the widget holding the focus, or to the dialog when none has it, so Enter
        // acts on whichever button or field has it, as a real key press would.
        QWidget* focus = dialog->focusWidget() ? dialog->focusWidget() : dialog;
        switch (a) {
        case Act::ClickOk:
            return button("btnOk", "BitBtn1");
        case Act::ClickCancel:
            return button("btnCancel", "BitBtn2");
        // In the confirmation dialog BitBtn2 is Yes and BitBtn1 is No, while elsewhere BitBtn1 and
        // BitBtn2 stand in as OK and Cancel when the btn names are absent.
        case Act::ClickYes:
            return button("BitBtn2");
        case Act::ClickNo:
            return button("BitBtn1");
        case Act::Escape:
            return QTest::keyClick(focus, Qt::Key_Escape);
        case Act::Enter:
            return QTest::keyClick(focus, Qt::Key_Return);
        case Act::CloseBox:
            // close() only requests closing; a dialog that refuses its close event stays open, as
            // the antenna name dialog does.
            dialog->close();
            return;
        }
    }

private slots:
    void init() {
        main = std::make_unique<QWidget>();
        // The same rectangle the centring rows and uploadErrorCentresOnActivation rely on, so
        // expected positions such as (250, 198) hold.
        main->setGeometry(100, 50, 620, 400);
        main->show();
        // Waiting for exposure lets the window's geometry settle before the dialogs are built over
        // it.
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        // Every form becomes a direct child of main, which createdHiddenInOrder relies on.
        d = std::make_unique<ModalDialogs>(main.get());
    }
    void cleanup() {
        d.reset();
        main.reset();
    }

    void createdHiddenInOrder() {
        QStringList names;
        // Direct children come back in the order they were added, so the expected list also pins
        // the order in which ModalDialogs creates the seven forms.
        for (ModalForm* f : main->findChildren<ModalForm*>(Qt::FindDirectChildrenOnly)) {
            names << f->objectName();
            QVERIFY(!f->isVisible());
            QVERIFY(f->isModal());
        }
        QCOMPARE(names, (QStringList{"fmConfirm", "fmAntennaName", "fmErrorBox", "fmGetFreq",
                                     "fmNotifier", "fmInput", "fmError"}));
    }

    void looks_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<int>("fontPixels"); // -1: the toolkit's default font
        QTest::addColumn<bool>("sizeable");
        // Each row: object name, caption, window colour, designed client size, font pixel size and
        // whether the user may resize the form.
        QTest::newRow("confirm") << "fmConfirm"
                                 << "Confirmation" << QColor("#E05050") << QSize(365, 103) << 13
                                 << true;
        QTest::newRow("antenna name")
            << "fmAntennaName"
            << "Antenna Name" << QColor("#4070A8") << QSize(193, 153) << 13 << false;
        QTest::newRow("error box") << "fmErrorBox"
                                   << "Error" << QColor("#E05050") << QSize(365, 103) << 13 << true;
        QTest::newRow("segment limit")
            << "fmGetFreq"
            << "Segment Limit" << QColor("#D2F8C9") << QSize(249, 104) << -1 << false;
        QTest::newRow("notifier") << "fmNotifier"
                                  << "Notification" << QColor("#FFFF9D") << QSize(320, 104) << 13
                                  << true;
        QTest::newRow("input") << "fmInput"
                               << "Input" << QColor("#D2F8C9") << QSize(320, 104) << 13 << true;
        QTest::newRow("upload error")
            << "fmError"
            << "Error" << QColor("#E05050") << QSize(320, 104) << 13 << true;
    }
    void looks() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QColor, background);
        QFETCH(QSize, client);
        QFETCH(int, fontPixels);
        QFETCH(bool, sizeable);
        auto* f = main->findChild<ModalForm*>(name);
        QVERIFY(f);
        QCOMPARE(f->windowTitle(), caption);
        QCOMPARE(f->palette().color(QPalette::Window), background);
        // The designed size, or wider where the title needs it (the antenna name dialog).
        QCOMPARE(f->height(), client.height());
        QCOMPARE(f->width(), std::max(client.width(), titleRoom(f)));
        // pixelSize is -1 for the one form left on a point-sized font, matching the -1 in its row.
        QCOMPARE(f->font().pixelSize(), fontPixels);
        // A form counts as fixed size exactly when its minimum and maximum sizes are equal.
        QCOMPARE(f->minimumSize() != f->maximumSize(), sizeable);
        // Every message label shows device text as it is.
        for (QLabel* label : f->findChildren<QLabel*>())
            if (label->buddy() == nullptr)
                QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    // Questions and messages longer than the designed line are shown whole: the dialog grows
    // wider, then the text wraps and the dialog grows taller.
    void longTextsShownWhole_data() {
        // Rows pair the operation to call with a text; the test finds the dialog's label by the
        // text's first ten characters.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("text");
        QTest::newRow("relay band change")
            << "confirm"
            << "Relay configuration for 160M has changed. Save changes?";
        QTest::newRow("closing during an upload")
            << "confirm"
            << "A firmware update is running. Stop it and close? The controller stays in its "
               "boot loader until a new update.";
        // The short end: left(10) of "?" is "?" itself, and the dialog must not shrink below its
        // designed size so far that the text is cut.
        QTest::newRow("short question") << "confirm"
                                        << "?";
        QTest::newRow("error box")
            << "error"
            << "Icom CI-V address must be 2 characters (0-9, A-F), and that is that.";
        // 200 characters, far beyond the designed line, so the text has to wrap while the dialog
        // stays within 560 px.
        QTest::newRow("notice")
            << "notice"
            << QString("A notice from the controller that goes on and on. ").repeated(4);
        QTest::newRow("upload error")
            << "upload"
            << "No COM port open: choose the controller's port in the Connection box.";
        QTest::newRow("relay name prompt")
            << "input"
            << "Name for relay 16, as it should appear on the Relays page";
        // The segment limit dialog shows this text inside its "Enter top limit for" prompt, which
        // is why the check uses endsWith rather than equality.
        QTest::newRow("segment limit prompt") << "freq"
                                              << "A band with a rather long name";
    }
    void longTextsShownWhole() {
        QFETCH(QString, operation);
        QFETCH(QString, text);
        // whole, size and label are filled in by the callback while the dialog is still open.
        bool whole = false;
        QSize size;
        QString label;
        whenModal([&](QWidget* dlg) {
            size = dlg->size();
            for (QLabel* l : dlg->findChildren<QLabel*>()) {
                // Only the label carrying the text is measured; if several match, the last one
                // found wins.
                if (!l->text().contains(text.left(10)))
                    continue;
                label = l->text();
                whole = shownWhole(l);
            }
            // The confirmation is ended with its No button and every other dialog with Escape;
            // what the call returns is not checked here.
            perform(dlg, operation == "confirm" ? Act::ClickNo : Act::Escape);
        });
        // Empty current values make the two text prompts open with an empty field.
        if (operation == "confirm")
            d->AskConfirmation(text);
        else if (operation == "error")
            d->ShowErrorBox(text);
        else if (operation == "notice")
            d->ShowNotice(text);
        else if (operation == "upload")
            d->ShowUploadError(text);
        else if (operation == "input")
            d->AskText(text, {});
        else
            d->AskSegmentLimit(text, {});
        // label stays empty when no label matched, so this also fails when the text was not shown
        // at all.
        QVERIFY2(label.endsWith(text), qPrintable(label));
        QVERIFY2(whole, qPrintable(QString("%1 x %2").arg(size.width()).arg(size.height())));
        // Never wider than about half a screen, whatever the text.
        QVERIFY(size.width() <= 560);
    }

    // The file-open dialog for the firmware: the operator pastes a path and presses Enter;
    // Cancel gives nothing.
    void askFirmwareFile() {
        // The directory and the file in it are removed when dir leaves scope at the end of the
        // test.
        QTemporaryDir dir;
        // The name matches the "TQ-6*.hex" pattern, so the file is listed under the dialog's
        // selected filter.
        const QString path = dir.filePath("TQ-6-v2.hex");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Created empty: only its existence matters, so the pasted path names a real file.
        f.close();
        QString filter;
        whenModal([&](QWidget* dlg) {
            auto* dialog = qobject_cast<QFileDialog*>(dlg);
            QVERIFY(dialog);
            // Read while the dialog is open, since it is gone once AskFirmwareFile returns.
            filter = dialog->selectedNameFilter();
            // Typed key by key, the dialog's completer would take the Enter.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            name->setText(path);
            QTest::keyClick(name, Qt::Key_Return);
        });
        QCOMPARE(d->AskFirmwareFile(), path);
        QCOMPARE(filter, QString("TQ-6*.hex (TQ*.hex)"));
        // Escape cancels the second opening, and the operation returns an empty string.
        whenModal([&](QWidget* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); });
        QCOMPARE(d->AskFirmwareFile(), QString());
    }

    void antennaNameHasNoTitleBarButtons() {
        // Read from the flags before the dialog is ever shown; Qt drops its default title bar
        // hints only when CustomizeWindowHint is set, so all three flags are checked.
        const Qt::WindowFlags flags = d->fmAntennaName()->windowFlags();
        QVERIFY(!(flags & Qt::WindowCloseButtonHint));
        QVERIFY(!(flags & Qt::WindowSystemMenuHint));
        QVERIFY(flags & Qt::CustomizeWindowHint);
        // The same slot also pins the upload error dialog's font family and the colour of the
        // antenna name group box.
        QCOMPARE(d->fmError()->font().family(), QString("Tahoma"));
        QCOMPARE(d->fmAntennaName()->gbName->palette().color(QPalette::Window), QColor("#A6CAF0"));
    }

    void confirmation_data() {
        QTest::addColumn<Act>("act");
        QTest::addColumn<bool>("yes");
        // Each row gives the act used on the second asking and the answer it must produce; only
        // Yes returns true.
        QTest::newRow("yes") << Act::ClickYes << true;
        QTest::newRow("no") << Act::ClickNo << false;
        QTest::newRow("escape") << Act::Escape << false;
        QTest::newRow("close box") << Act::CloseBox << false;
        // The No button holds the focus, and Enter presses the focused button.
        QTest::newRow("enter at once") << Act::Enter << false;
    }
    void confirmation() {
        QFETCH(Act, act);
        QFETCH(bool, yes);
        // Asked twice: the second time starts like the first, whatever happened before.
        for (int round = 0; round < 2; ++round) {
            QString question;
            QWidget* focus = nullptr;
            whenModal([&](QWidget* dlg) {
                question = d->fmConfirm()->Label1->text();
                focus = dlg->focusWidget();
                // Round 0 always answers Yes, so round 1 opens after an accepted dialog and must
                // still show the new question with the focus back on No.
                perform(dlg, round == 0 ? Act::ClickYes : act);
                if (round == 0)
                    return;
            });
            const bool answer = d->AskConfirmation("Set radio configuration to factory defaults?");
            QCOMPARE(question, QString("Set radio configuration to factory defaults?"));
            // BitBtn1 is No; the focus must be there at every opening, so an Enter pressed at once
            // never confirms.
            QCOMPARE(focus, d->fmConfirm()->BitBtn1);
            QCOMPARE(answer, round == 0 ? true : yes);
            QVERIFY(!d->fmConfirm()->isVisible());
        }
    }

    void antennaName_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<bool>("clearFirst");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<Act>("act");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("name");
        // An empty string for rows that type nothing; TypeText then sends no events.
        const QString none;
        // An accepted name is padded with spaces to exactly 10 UTF-8 bytes: "Dipole" is 6 bytes,
        // plus 4 spaces.
        QTest::newRow("six ascii letters")
            << "Yagi"
            << "Yagi" << true << "Dipole" << Act::ClickOk << "Dipole" << true << "Dipole    ";
        // Emptied and accepted gives ten spaces, not an empty name.
        QTest::newRow("emptied") << "Yagi"
                                 << "Yagi" << true << none << Act::ClickOk << "" << true
                                 << "          ";
        // Already 10 bytes, so Enter returns it unchanged with no padding.
        QTest::newRow("kept as it was")
            << "Beam 20m  "
            << "Beam 20m  " << false << none << Act::Enter << "Beam 20m  " << true << "Beam 20m  ";
        // "Größe" has five letters, but ö and ß take two bytes each, 7 bytes in all, so only 3
        // spaces follow.
        QTest::newRow("non-ascii gets fewer spaces")
            << ""
            << "" << true << QString::fromUtf8("Größe") << Act::ClickOk
            << QString::fromUtf8("Größe") << true << QString::fromUtf8("Größe   ");
        // Each ä is two bytes; the edit takes five of them (10 bytes) and refuses the other three
        // keys, leaving nothing to pad.
        QTest::newRow("refused beyond ten bytes")
            << ""
            << "" << true << QString::fromUtf8("ääääääää") << Act::ClickOk
            << QString::fromUtf8("äääää") << true << QString::fromUtf8("äääää");
        // Ü takes two bytes, leaving room for eight ASCII letters; "i" and "j" are refused.
        QTest::newRow("ascii after a wide letter")
            << ""
            << "" << true << QString::fromUtf8("Üabcdefghij") << Act::ClickOk
            << QString::fromUtf8("Üabcdefgh") << true << QString::fromUtf8("Üabcdefgh");
        // The current name from the controller is 20 bytes; the dialog opens with it cut to its
        // first 10 bytes, five letters, before any key is typed.
        QTest::newRow("long name from the controller is cut to fit")
            << QString::fromUtf8("ÄÄÄÄÄÄÄÄÄÄ") << QString::fromUtf8("ÄÄÄÄÄ") << false << none
            << Act::ClickOk << QString::fromUtf8("ÄÄÄÄÄ") << true << QString::fromUtf8("ÄÄÄÄÄ");
        // A cancelled dialog returns not accepted; the name column is then ignored, as only
        // accepted answers have their text compared.
        QTest::newRow("cancel") << "Yagi"
                                << "Yagi" << true << "Dipole" << Act::ClickCancel << "Dipole"
                                << false << "";
        QTest::newRow("escape") << "Yagi"
                                << "Yagi" << true << "Dipole" << Act::Escape << "Dipole" << false
                                << "";
    }
    void antennaName() {
        QFETCH(QString, current);
        QFETCH(QString, opened);
        QFETCH(bool, clearFirst);
        QFETCH(QString, keys);
        QFETCH(Act, act);
        QFETCH(QString, shown);
        QFETCH(bool, accepted);
        QFETCH(QString, name);
        QString caption, atOpen, beforeClosing;
        QWidget* focus = nullptr;
        whenModal([&](QWidget* dlg) {
            auto* f = d->fmAntennaName();
            caption = f->gbName->title();
            atOpen = f->edName->text();
            focus = dlg->focusWidget();
            // Rows with clearFirst empty the opening text before typing; the others leave it as
            // opened.
            if (clearFirst)
                f->edName->clear();
            TypeText(f->edName, keys);
            beforeClosing = f->edName->text();
            perform(dlg, act);
        });
        // The antenna number 3 appears in the group box caption checked below.
        const DialogAnswer a = d->AskAntennaName(3, current);
        QCOMPARE(caption, QString("Name for Antenna #3"));
        QCOMPARE(atOpen, opened);
        QCOMPARE(focus, d->fmAntennaName()->edName);
        QCOMPARE(beforeClosing, shown);
        QCOMPARE(a.accepted, accepted);
        if (accepted) {
            QCOMPARE(a.text, name);
            // Checked on every accepted row, tying the padding and the byte limit together.
            QCOMPARE(a.text.toUtf8().size(), 10);
        }
    }

    // A name is one line of clean text (the rule a backup's names keep too): a paste holding a
    // control character is refused whole, and the name stays as it was.
    void antennaNamePaste_data() {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("name");
        // Eight bytes pasted and padded with two spaces; the expected value shows the paste
        // replaced the opening "Yagi" rather than adding to it.
        QTest::newRow("clean text") << "Beam 20m"
                                    << "Beam 20m  ";
        // Every refused row leaves "Yagi" as opened, padded with six spaces to 10 bytes.
        QTest::newRow("terminal title") << QString("\x1b]0;x\x07") << "Yagi      ";
        QTest::newRow("tab") << QString("Beam\tNE") << "Yagi      ";
        QTest::newRow("C1 control") << QString::fromUtf8("Beam\u0085") << "Yagi      ";
        QTest::newRow("delete") << QString("Beam\x7f") << "Yagi      ";
    }
    void antennaNamePaste() {
        QFETCH(QString, clipboard);
        QFETCH(QString, name);
        // Set before the dialog opens, so Ctrl+V in the name field pastes this text.
        QApplication::clipboard()->setText(clipboard);
        whenModal([&](QWidget* dlg) {
            QTest::keyClick(d->fmAntennaName()->edName, Qt::Key_V, Qt::ControlModifier);
            // Each row ends with OK, so a refused paste still returns accepted, with the old name.
            perform(dlg, Act::ClickOk);
        });
        const DialogAnswer a = d->AskAntennaName(2, "Yagi");
        QVERIFY(a.accepted);
        QCOMPARE(a.text, name);
    }

    void antennaNameRefusesTheCloseBox() {
        bool stillOpen = false;
        whenModal([&](QWidget* dlg) {
            // close() returns with the dialog still shown, since it refuses the close event; the
            // Cancel click below then ends the operation.
            dlg->close();
            stillOpen = dlg->isVisible();
            perform(dlg, Act::ClickCancel);
        });
        QVERIFY(!d->AskAntennaName(1, "Yagi").accepted);
        QVERIFY(stillOpen);
    }

    void segmentLimit_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<Act>("act");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("text");
        // With an empty current value and nothing typed, OK returns an accepted empty text.
        QTest::newRow("ok without typing") << ""
                                           << "" << Act::ClickOk << true << "";
        // Letters, the dot and the space are refused key by key, so only 1, 4, 2, 5 and 0 reach
        // the field.
        QTest::newRow("only digits are taken") << ""
                                               << "14a2.5 0" << Act::ClickOk << true << "14250";
        QTest::newRow("enter in the field") << ""
                                            << "54000" << Act::Enter << true << "54000";
        // The opening value stays as the answer when nothing is typed.
        QTest::newRow("current kept") << "2000"
                                      << "" << Act::ClickOk << true << "2000";
        // Cancelling returns an empty text, neither the opening "2000" nor what was typed.
        QTest::newRow("cancel") << "2000"
                                << "1" << Act::ClickCancel << false << "";
        QTest::newRow("escape") << "2000"
                                << "1" << Act::Escape << false << "";
        QTest::newRow("close box") << "2000"
                                   << "1" << Act::CloseBox << false << "";
    }
    void segmentLimit() {
        QFETCH(QString, current);
        QFETCH(QString, keys);
        QFETCH(Act, act);
        QFETCH(bool, accepted);
        QFETCH(QString, text);
        QString prompt, atOpen;
        whenModal([&](QWidget* dlg) {
            prompt = d->fmGetFreq()->Label2->text();
            atOpen = d->fmGetFreq()->edFreq->text();
            QCOMPARE(dlg->focusWidget(), d->fmGetFreq()->edFreq);
            // Moves the cursor to the end without selecting, so typed keys are appended to the
            // opening value instead of replacing a selection.
            d->fmGetFreq()->edFreq->end(false);
            // keyClicks sends real key codes, unlike TypeText, and each key passes through the
            // field's input rules.
            QTest::keyClicks(d->fmGetFreq()->edFreq, keys);
            perform(dlg, act);
        });
        // The band "6M" appears in the prompt checked below.
        const DialogAnswer a = d->AskSegmentLimit("6M", current);
        QCOMPARE(prompt, QString("Enter top limit for 6M"));
        QCOMPARE(atOpen, current);
        QCOMPARE(a.accepted, accepted);
        QCOMPARE(a.text, text);
    }

    void askText_data() {
        QTest::addColumn<Act>("act");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("text");
        // Markup typed into the field comes back verbatim.
        QTest::newRow("ok") << Act::ClickOk << true << "Amp <b>2</b>";
        QTest::newRow("enter") << Act::Enter << true << "Amp <b>2</b>";
        QTest::newRow("cancel") << Act::ClickCancel << false << "";
        QTest::newRow("escape") << Act::Escape << false << "";
        QTest::newRow("close box") << Act::CloseBox << false << "";
    }
    void askText() {
        QFETCH(Act, act);
        QFETCH(bool, accepted);
        QFETCH(QString, text);
        QString prompt, atOpen;
        whenModal([&](QWidget* dlg) {
            prompt = d->fmInput()->lblPrompt->text();
            atOpen = d->fmInput()->edInput->text();
            // The opening "Amp" is cleared so the answer is exactly what was typed.
            d->fmInput()->edInput->clear();
            QTest::keyClicks(d->fmInput()->edInput, "Amp <b>2</b>");
            perform(dlg, act);
        });
        const DialogAnswer a = d->AskText("Name for relay 3", "Amp");
        QCOMPARE(prompt, QString("Name for relay 3"));
        QCOMPARE(atOpen, QString("Amp"));
        QCOMPARE(a.accepted, accepted);
        QCOMPARE(a.text, text);
    }

    // The three message dialogs have no Cancel button; Escape closes them as their OK does.
    void messagesClose_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<Act>("act");
        // 3 dialogs times 4 acts give 12 rows, named like "error box, ok"; which indexes this
        // array and picks the operation called below.
        const char* dialogs[] = {"error box", "notice", "upload error"};
        const std::pair<Act, const char*> acts[] = {{Act::ClickOk, "ok"},
                                                    {Act::Enter, "enter"},
                                                    {Act::Escape, "escape"},
                                                    {Act::CloseBox, "close box"}};
        for (int which = 0; which < 3; ++which)
            for (const auto& [a, actName] : acts)
                QTest::addRow("%s, %s", dialogs[which], actName) << which << a;
    }
    void messagesClose() {
        QFETCH(int, which);
        QFETCH(Act, act);
        QString shown;
        whenModal([&](QWidget* dlg) {
            // Each message dialog keeps its text in a differently named label: lblErrorMsg for the
            // error box, Msg for the notice, Label1 for the upload error.
            shown = dlg->findChild<QLabel*>(which == 0   ? "lblErrorMsg"
                                            : which == 1 ? "Msg"
                                                         : "Label1")
                        ->text();
            perform(dlg, act);
        });
        // Markup-looking text is compared literally: the label must hold it unchanged.
        const QString message = "<b>not markup</b>";
        if (which == 0)
            d->ShowErrorBox(message);
        else if (which == 1)
            d->ShowNotice(message);
        else
            d->ShowUploadError(message);
        QCOMPARE(shown, message);
        // After the call no form of ModalDialogs is left visible, whichever way the dialog was
        // closed.
        QCOMPARE(VisibleForms(), 0);
    }

    // A notice raised while the notice is open: one notice, the newer text, and the first
    // caller still waits for the OK.
    void noticeWhileNoticeOpen() {
        // A second modal run of the same dialog is what must not happen.
        QTest::failOnWarning(QRegularExpression("Recursive call"));
        // Set inside the nested call and read only after the first ShowNotice returns.
        bool secondReturned = false;
        int formsAfterSecond = -1;
        QString textAfterSecond;
        bool okPressed = false;
        whenModal([&](QWidget*) {
            // Called from inside the first notice's modal loop; it must return at once, putting
            // its text into the notice already shown instead of running the dialog again.
            d->ShowNotice("Icom CI-V address set to 94");
            secondReturned = true;
            formsAfterSecond = VisibleForms();
            textAfterSecond = d->fmNotifier()->Msg->text();
            // The OK click is scheduled rather than made here, so it lands after this callback
            // returns and ends the first, still waiting call.
            QTimer::singleShot(20, this, [&] {
                okPressed = true;
                // BitBtn1 is the notifier's OK button.
                QTest::mouseClick(d->fmNotifier()->BitBtn1, Qt::LeftButton);
            });
        });
        // Blocks until the scheduled click; everything checked below happened while it waited.
        d->ShowNotice("Turn VFO knob to acquire Icom CI-V address");
        QVERIFY(secondReturned);
        QVERIFY(okPressed);
        QCOMPARE(formsAfterSecond, 1);
        QCOMPARE(textAfterSecond, QString("Icom CI-V address set to 94"));
        QVERIFY(!d->fmNotifier()->isVisible());
    }

    void centredOver_data() {
        QTest::addColumn<QRect>("main");
        QTest::addColumn<QSize>("dialog");
        QTest::addColumn<QPoint>("at");
        // The rows agree with left + width / 2 - dialog width / 2, and likewise for heights: 100 +
        // 310 - 160 = 250 and 50 + 200 - 52 = 198.
        QTest::newRow("example") << QRect(100, 50, 620, 400) << QSize(320, 104) << QPoint(250, 198);
        // Each half drops its remainder before the sums.
        QTest::newRow("odd sizes") << QRect(0, 0, 621, 401) << QSize(321, 105) << QPoint(150, 148);
        // A dialog larger than the window gets negative coordinates, 10 + 50 - 160 = -100 and 10 +
        // 40 - 52 = -2; nothing clamps them.
        QTest::newRow("dialog larger")
            << QRect(10, 10, 100, 80) << QSize(320, 104) << QPoint(-100, -2);
        // A window partly off screen to the left: -300 + 431 - 182 = -51 and 0 + 163 - 51 = 112.
        QTest::newRow("main off the left")
            << QRect(-300, 0, 862, 327) << QSize(365, 103) << QPoint(-51, 112);
    }
    void centredOver() {
        QFETCH(QRect, main);
        QFETCH(QSize, dialog);
        QFETCH(QPoint, at);
        QCOMPARE(CentredOver(main, dialog), at);
    }

    void uploadErrorCentresOnActivation() {
        QPoint atOpen, afterActivation;
        QSize size;
        whenModal([&](QWidget* dlg) {
            // fmError's 320 by 104 over the 620 by 400 window at (100, 50) gives (250, 198), the
            // same as the first centring row.
            atOpen = dlg->geometry().topLeft();
            size = dlg->size();
            // Moved away and then sent a synthetic WindowActivate; the dialog must centre itself
            // again on activation, not only when first shown.
            dlg->move(0, 0);
            QEvent activate(QEvent::WindowActivate);
            QApplication::sendEvent(dlg, &activate);
            afterActivation = dlg->geometry().topLeft();
            perform(dlg, Act::ClickOk);
        });
        d->ShowUploadError("No HEX file loaded");
        QCOMPARE(size, QSize(320, 104));
        QCOMPARE(atOpen, QPoint(250, 198));
        QCOMPARE(afterActivation, QPoint(250, 198));
    }

    void everyDialogOpensCentred() {
        QPoint at;
        whenModal([&](QWidget* dlg) {
            at = dlg->geometry().topLeft();
            perform(dlg, Act::ClickNo);
        });
        d->AskConfirmation("?");
        // Expected positions come from CentredOver with each dialog's designed size, 365 by 103
        // for the confirmation and 249 by 104 for the segment limit, as in looks_data.
        QCOMPARE(at, CentredOver(QRect(100, 50, 620, 400), QSize(365, 103)));
        whenModal([&](QWidget* dlg) {
            at = dlg->geometry().topLeft();
            perform(dlg, Act::ClickCancel);
        });
        d->AskSegmentLimit("6M", "");
        QCOMPARE(at, CentredOver(QRect(100, 50, 620, 400), QSize(249, 104)));
    }
};

// QTEST_MAIN supplies main(), creating the application object and running every private slot with
// init before and cleanup after each; the moc include is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
