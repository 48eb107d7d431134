#pragma once

// Helpers for tests that drive the main window as the operator does: controls are found by
// their object names, entries are clicked with the mouse, and what the test checks is what the
// operator sees on screen or what the controller sees on the line.

#include "DeviceLink.h"
#include "Frame.h"
#include "MessageCodes.h"
#include "Pty.h"
#include "ScriptedPeer.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>
#include <algorithm>

// A control of `root` by its object name. A missing one is a wiring fault of the window, not
// something a test can go on from.
template <typename T = QWidget> T* Find(const QObject& root, const QString& name) {
    T* found = root.findChild<T*>(name);
    if (!found)
        qFatal("no control named %s", qPrintable(name));
    return found;
}

// The window's link object, whose tick is the one way tests let time pass: stop its timer
// ("Timer1") and call Ticks().
inline tq6::DeviceLink& LinkOf(const QWidget& window) {
    return *Find<tq6::DeviceLink>(window, "Link");
}

// Lets `n` ticks of 50 ms pass, as the link's timer would.
inline void Ticks(const QWidget& window, int n) {
    tq6::DeviceLink& link = LinkOf(window);
    for (int i = 0; i < n; ++i)
        link.tick();
}

// The message log as its lines, without their times; none for an empty log.
inline QStringList LogLines(const QWidget& window) {
    const QString text = Find<QPlainTextEdit>(window, "MsgMemo")->toPlainText();
    if (text.isEmpty())
        return {};
    QStringList lines = text.split('\n');
    static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d "));
    for (QString& line : lines)
        line.remove(time);
    return lines;
}

// Clicks the entry of `list` that reads `text`, as the operator does with the mouse; false if
// there is no such entry.
inline bool ClickEntry(QListWidget* list, const QString& text, bool doubleClick = false) {
    const auto found = list->findItems(text, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    list->scrollToItem(found.first());
    const QPoint at = list->visualItemRect(found.first()).center();
    if (doubleClick) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    } else {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    return true;
}

// Chooses a port in the Connection box with the mouse.
inline bool ClickPort(QWidget& window, const QString& port, bool doubleClick = false) {
    return ClickEntry(Find<QListWidget>(window, "CommListBox"), port, doubleClick);
}

inline QString LedText(const QWidget& window) {
    return Find<QLabel>(window, "ledComm")->text();
}

inline QColor LedColour(const QWidget& window) {
    return Find<QLabel>(window, "ledComm")->palette().color(QPalette::Window);
}

// The speed the serial line runs at, as the other end of the line sees it.
inline unsigned LineSpeedOf(const QString& device) {
    const tq6::pty::UniqueFd fd = tq6::pty::OpenTerminal(device.toStdString(), true);
    return fd.valid() ? tq6::pty::LineSpeed(fd.get()) : 0;
}

// How many descriptors of this process refer to `device`, as the system lists them
// (/proc/self/fd). A test's own end of a line counts too, so compare with a count taken before.
inline int OpenCount(const QString& device) {
    // A device that is gone has no canonical path; descriptors still name it as it was.
    const QString canonical = QFileInfo(device).canonicalFilePath();
    const QString target = canonical.isEmpty() ? device : canonical;
    const QDir fds("/proc/self/fd");
    int n = 0;
    for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        n += !target.isEmpty() && fd.symLinkTarget() == target;
    return n;
}

// Whether the window holds the peer's line open: the peer keeps one descriptor of its own.
inline bool WindowHasOpen(const ScriptedPeer& peer) {
    return OpenCount(peer.devicePath()) > 1;
}

// Makes sure the window has handled everything the peer sent so far, without a timed pause:
// the peer sends one more reply that logs a line, and the line's arrival proves all earlier
// bytes were handled (the receive path keeps their order). Returns the log without that line.
// The mark is the 6 m band limit's answer, which the tests using this never send themselves.
inline QStringList LogAfterSync(ScriptedPeer& peer, const QWidget& window,
                                std::uint8_t address = tq6::kFirstRadioAddress) {
    static const QString kMark = QStringLiteral("Upper limit for 6M received");
    const auto marks = [&] { return LogLines(window).count(kMark); };
    const qsizetype before = marks();
    peer.reply(tq6::code(tq6::Msg::SegmentLimitReply), address, {12, 0xD2, 0xF0});
    if (!QTest::qWaitFor([&] { return marks() > before && LogLines(window).last() == kMark; },
                         20000))
        return {QStringLiteral("(the window did not handle the sync reply)")};
    QStringList lines = LogLines(window);
    lines.removeLast();
    return lines;
}

// Makes sure the peer has received everything the window wrote so far, without a timed pause:
// the Radio page's Load button sends one more request, and its arrival proves all earlier
// frames arrived (the line keeps their order). Returns the frames received before it and
// takes them, and the request, off the peer's record.
inline std::vector<tq6::RequestFrame> FramesBeforeSync(ScriptedPeer& peer, QWidget& window) {
    // Requests of that kind already received are ordinary frames, not the sync.
    const auto isLoad = [](const ScriptedPeer::Received& r) {
        return r.frame.Code == tq6::code(tq6::Msg::RadioSetupRequest);
    };
    const auto already = std::count_if(peer.received.begin(), peer.received.end(), isLoad);
    const auto syncAt = [&] {
        auto it = peer.received.begin();
        for (long seen = 0; it != peer.received.end(); ++it)
            if (isLoad(*it) && seen++ == already)
                break;
        return it;
    };
    // A plain click(): the Radio page need not be the one in front.
    Find<QAbstractButton>(window, "btnLoadRelays")->click();
    if (!QTest::qWaitFor([&] { return syncAt() != peer.received.end(); }, 20000))
        return {{0, 0, {0xDE, 0xAD}}}; // a frame no test expects: the sync never arrived
    const auto at = syncAt();
    std::vector<tq6::RequestFrame> frames;
    for (auto it = peer.received.begin(); it != at; ++it)
        frames.push_back(it->frame);
    peer.received.erase(peer.received.begin(), at + 1);
    return frames;
}

inline std::vector<std::uint8_t> Codes(const std::vector<tq6::RequestFrame>& frames) {
    std::vector<std::uint8_t> out;
    for (const auto& f : frames)
        out.push_back(f.Code);
    return out;
}
