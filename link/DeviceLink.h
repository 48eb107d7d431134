#pragma once

#include "Frame.h"
#include "LinkMonitor.h"
#include "LinkPort.h"
#include "MessageCodes.h"
#include "RxPath.h"
#include "SendResult.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QTimer;

namespace tq6 {

// The link to the controller: the serial port, the 50 ms tick, the receive path, the link
// state, the address of the radio being worked on, and dispatch of every accepted reply to
// the handler registered for its code. It needs no widgets, so the window, a command line
// and the tests all drive the same object.
//
// A byte's way in: the port's readyRead -> queued -> receive() -> ring and lines
// (RxAssembler) -> DecodeReply against the radio address -> the handler for its code. While a
// firmware upload has taken the line over, received bytes go to the upload instead.
// A message's way out: send() -> FormatFrame with the radio address -> the port.
//
// Handlers and the link-up loads may wait inside nested event loops (a modal notice, the
// waits between loads); the receive path keeps every byte's order through them.
class DeviceLink : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 50;

    struct Options {
        // Replaces the system's port enumeration (tests).
        std::function<QStringList()> enumeratePorts;
        // Ports that join the list after the enumerated ones and stay there on every refresh.
        QStringList extraPorts;
    };

    // A firmware upload that has the line to itself: its clock runs first on every tick, and
    // while it is active it receives every byte and the link's own counting stands still.
    struct Takeover {
        std::function<void()> tick;
        std::function<bool()> active;
        std::function<void(const QByteArray&)> bytes;
        // The port's device went away during the upload.
        std::function<void()> portLost;
    };

    using Handler = std::function<void(const TNetPacket&)>;

    explicit DeviceLink(Options options = {}, QObject* parent = nullptr);
    ~DeviceLink() override;

    // ---- ports
    // The ports to offer: the system's, then the extra ones.
    QStringList ports() const;
    // Joins the extra ports (a network port the operator added); false if already listed.
    bool addExtraPort(const QString& port);
    // Where the stable names of USB adapters live: /dev/serial/by-id unless set (tests).
    void setByIdFolder(const QString& folder) { byIdFolder_ = folder; }
    // Makes the line for a device in place of a serial or network port (tests: a line with an
    // in-memory controller behind it). The link owns what it returns.
    using LineMaker = std::function<LinkPort*(const QString& device, QObject* parent)>;
    void setLineMaker(LineMaker maker) { lineMaker_ = std::move(maker); }
    // What tells a listed port apart, one fact a line: the adapter's description,
    // manufacturer and serial number, its stable /dev/serial/by-id name, or what a network
    // address reaches. Empty when nothing is known.
    QString describePort(const QString& port) const;
    // Closes any open port, then opens `device` at 57600 baud and starts connecting. `device`
    // is a serial device or a network port (tcp://HOST:PORT, rfc2217://HOST:PORT), which
    // connects in the background. A port that cannot be opened (or reached) leaves the link
    // disconnected; the reason is logged and given by portProblem().
    bool open(const QString& device);
    // "Disable": closes the port; the link is disconnected.
    void close();
    bool isOpen() const;
    // A network port still connecting: neither open nor failed yet.
    bool isPending() const { return port_->isPending(); }
    QString device() const { return device_; }
    // Why the last port could not be opened or was lost; empty when all is well.
    QString portProblem() const { return portProblem_; }

    // ---- the radio being worked on
    // Position of "Radio 1" to "Radio 4" (0 to 3), or -1 when none is chosen (address 0x18).
    void setRadioIndex(int index) { radioIndex_ = index; }
    int radioIndex() const { return radioIndex_; }
    std::uint8_t address() const {
        return static_cast<std::uint8_t>(radioIndex_ + kFirstRadioAddress);
    }

    // ---- messages
    // One frame to the current radio; dropped while no port is open. Nothing waits for a
    // reply.
    void send(Msg code, const Bytes& payload = {});
    // Adds a handler for replies with `code`; several handlers of one code run in the order
    // they were added (each page takes its own section of DefaultsRestored).
    void onMessage(Msg code, Handler handler);
    // While set, every accepted reply goes to `handler` instead of the registered ones (a
    // backup or restore reading the controller for itself); the link still keeps its own
    // state from the status replies. An empty handler ends it. `handler` gets only whole
    // replies (IsWholeReply); any other line that arrives meanwhile, garbled or dropped,
    // calls `garbled`, so that a request can be repeated at once.
    void setInterceptor(Handler handler, std::function<void()> garbled = {}) {
        interceptor_ = std::move(handler);
        garbled_ = std::move(garbled);
    }
    // Whether the line of the reply being dispatched was whole (IsWholeReply): handlers that
    // keep a value for later, rather than show it, take only such lines.
    bool replyWhole() const { return replyWhole_; }
    // Run when the controller first answers after a port was opened, with waitTicks(4)
    // between them.
    void setLinkUpLoads(std::vector<std::function<void()>> loads) {
        linkUpLoads_ = std::move(loads);
    }

    // ---- time
    // The 50 ms tick (the design's Timer1Timer). The link's own timer calls it; tests stop
    // the timer with setTicking(false) and call it themselves to let time pass.
    void tick();
    void setTicking(bool on);
    // Processes events (sleeping until the next one) until `ticks` ticks have passed.
    void waitTicks(int ticks);
    // Counting steps of other parts, on every tick the link counts (not during an upload).
    void addTickHook(std::function<void()> hook) { tickHooks_.push_back(std::move(hook)); }

    TLinkState state() const { return monitor_.LinkState; }
    // Received bytes held on their way in: the queue and the line being assembled. Bounded
    // however long the controller's side runs without a carriage return.
    std::size_t bytesHeld() const {
        return static_cast<std::size_t>(rxQueue_.size()) + rx_.retained();
    }

    // ---- firmware upload
    void setTakeover(Takeover takeover) { takeover_ = std::move(takeover); }
    // Whether the line's speed can be changed for the boot loader: not on a raw tcp:// port,
    // whose speed is ser2net's own.
    bool canChangeSpeed() const { return port_->canChangeSpeed(); }
    std::string fixedSpeedReason() const { return port_->fixedSpeedReason(); }
    // true: the boot loader's 19200 baud and low latency; false: back to 57600. Bytes handed
    // to the port before the change leave at the old speed. A line that cannot confirm the
    // change counts as lost.
    void setUploadSpeed(bool on);
    // All bytes in one write, out at once.
    SendResult sendRaw(const QByteArray& bytes);

signals:
    // After every tick the link counted (not during an upload), and whenever the state
    // changed outside a tick: time to show the state.
    void stateShown(tq6::TLinkState state);
    // Every tick the link counts (not during an upload): the clock of whoever waits for the
    // controller.
    void ticked();
    // A line for the operator's message log.
    void logLine(const QString& line);
    // The port list as enumerated on a poll tick.
    void portsRefreshed(const QStringList& ports);
    // The text of portProblem() changed.
    void portProblemChanged(const QString& text);
    // The open port's device went away (an unplugged adapter, a closed pseudo-terminal) and
    // the port was closed; `reason` says what became of the device ("the device no longer
    // exists"). Emitted once per loss, before stateShown.
    void portLost(const QString& device, const QString& reason);

private:
    void onReadyRead();
    void receive();
    void parseLine(const std::string& line);
    void linkUp();
    void onPortLost(const QString& reason);
    void onConnectFailed(const QString& text);
    void closeLostPort(const QString& reason);
    void reportOpenFailure(const QString& text);
    void setPortProblem(const QString& text);
    // The line for `device`, in place of the one before; nothing when `device` is a network
    // address that cannot be read, with the reason in `error`.
    LinkPort* makePort(const QString& device, QString* error);
    void usePort(LinkPort* port);
    bool takenOver() const { return takeover_.active && takeover_.active(); }

    Options options_;
    // The system's ports as last enumerated, and the state of /dev then: enumeration walks
    // /sys (milliseconds), while a new adapter always changes /dev.
    mutable QStringList systemPorts_;
    mutable std::optional<std::pair<qint64, qint64>> devStamp_;
    // What QSerialPortInfo said of each system port when it was last enumerated.
    mutable QHash<QString, QStringList> portFacts_;
    LinkPort* port_ = nullptr;
    QTimer* timer_;
    LinkMonitor monitor_;
    RxAssembler rx_;
    TNetPacket packet_;
    QByteArray rxQueue_;
    bool rxScheduled_ = false;
    int radioIndex_ = 0;
    QString device_;
    QString byIdFolder_;
    LineMaker lineMaker_;
    QString portProblem_;
    std::map<std::uint8_t, std::vector<Handler>> handlers_;
    Handler interceptor_;
    std::function<void()> garbled_;
    bool replyWhole_ = false;
    std::vector<std::function<void()>> linkUpLoads_;
    std::vector<std::function<void()>> tickHooks_;
    Takeover takeover_;
    bool lostPortPending_ = false;
    quint64 openings_ = 0;
};

} // namespace tq6
