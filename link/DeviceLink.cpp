#include "DeviceLink.h"

#include "NetworkAddress.h"
#include "NetworkLinkPort.h"
#include "PortDescription.h"
#include "SerialLinkPort.h"

#include <QCoreApplication>
#include <QSerialPortInfo>
#include <QTimer>
#include <sys/stat.h>

namespace tq6 {

namespace {
constexpr int kLinkUpLoadGapTicks = 4;
} // namespace

DeviceLink::DeviceLink(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), timer_(new QTimer(this)),
      rx_([this](std::string line) { parseLine(line); },
          [this] {
              emit logLine(QStringLiteral("Received a line of more than %1 "
                                          "characters (noise, or a device at "
                                          "another speed); dropped up to the next "
                                          "carriage return")
                               .arg(RxAssembler::kMaxLineLength));
          }) {
    setObjectName("Link");
    usePort(new SerialLinkPort(QString(), this));

    timer_->setObjectName("Timer1");
    timer_->setInterval(kTickMs);
    connect(timer_, &QTimer::timeout, this, &DeviceLink::tick);
    timer_->start();

    onMessage(Msg::StatusReply, [this](const TNetPacket& p) {
        if (!p.Payload.empty() && p.Payload[0] == 1)
            linkUp();
    });
}

DeviceLink::~DeviceLink() = default;

// ---------------------------------------------------------------- ports

QStringList DeviceLink::ports() const {
    QStringList list;
    if (options_.enumeratePorts) {
        list = options_.enumeratePorts();
    } else {
        struct stat dev {};
        const bool known = ::stat("/dev", &dev) == 0;
        const std::pair<qint64, qint64> stamp{dev.st_mtim.tv_sec, dev.st_mtim.tv_nsec};
        if (!known || devStamp_ != stamp) {
            systemPorts_.clear();
            portFacts_.clear();
            for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
                systemPorts_ << info.systemLocation();
                portFacts_[info.systemLocation()] =
                    AdapterFacts(info.description(), info.manufacturer(), info.serialNumber());
            }
            devStamp_ = known ? std::optional(stamp) : std::nullopt;
        }
        list = systemPorts_;
    }
    for (const QString& extra : options_.extraPorts)
        if (!list.contains(extra))
            list << extra;
    return list;
}

bool DeviceLink::addExtraPort(const QString& port) {
    if (options_.extraPorts.contains(port))
        return false;
    options_.extraPorts << port;
    return true;
}

QString DeviceLink::describePort(const QString& port) const {
    const std::string text = port.toStdString();
    if (LooksLikeNetworkAddress(text)) {
        const auto address = ParseNetworkAddress(text);
        if (!address)
            return {};
        return address->kind == NetworkAddress::Kind::Rfc2217
                   ? QStringLiteral("Network port through ser2net, telnet with RFC 2217: the "
                                    "tool sets the line speed")
                   : QStringLiteral("Network port through ser2net, raw TCP: ser2net sets the "
                                    "line speed; no firmware update");
    }
    QStringList facts = portFacts_.value(port);
    const QString byId = byIdFolder_.isEmpty() ? QStringLiteral("/dev/serial/by-id") : byIdFolder_;
    for (const QString& name : StableNamesOf(port, byId))
        facts << "Stable name: " + name;
    return facts.join('\n');
}

bool DeviceLink::isOpen() const {
    return port_->isOpen();
}

void DeviceLink::close() {
    monitor_.portChosen();
    port_->close();
    setPortProblem({});
}

LinkPort* DeviceLink::makePort(const QString& device, QString* error) {
    if (lineMaker_)
        return lineMaker_(device, this);
    const std::string text = device.toStdString();
    if (!LooksLikeNetworkAddress(text)) {
        // A serial line stays the same object from one device to the next, as it always was.
        if (auto* serial = qobject_cast<SerialLinkPort*>(port_)) {
            serial->setDevice(device);
            return serial;
        }
        return new SerialLinkPort(device, this);
    }
    std::string why;
    const auto address = ParseNetworkAddress(text, &why);
    if (!address) {
        *error = "Cannot open " + device + ": " + QString::fromStdString(why) + ".";
        return nullptr;
    }
    return new NetworkLinkPort(*address, this);
}

void DeviceLink::usePort(LinkPort* port) {
    if (port == port_)
        return;
    // The line before is gone at once, so that only the line in use is found among the
    // link's children. A port is only ever replaced from the operator's choice, never from
    // inside one of its own signals.
    delete port_;
    port_ = port;
    connect(port_, &LinkPort::readyRead, this, &DeviceLink::onReadyRead);
    connect(port_, &LinkPort::lost, this, &DeviceLink::onPortLost);
    connect(port_, &LinkPort::openFailed, this, &DeviceLink::onConnectFailed);
}

bool DeviceLink::open(const QString& device) {
    close();
    QString error;
    LinkPort* port = makePort(device, &error);
    if (!port) {
        reportOpenFailure(error);
        return false;
    }
    usePort(port);
    if (!port_->open()) {
        reportOpenFailure(port_->failureText());
        return false;
    }
    device_ = device;
    ++openings_;
    monitor_.portOpened();
    return true;
}

void DeviceLink::reportOpenFailure(const QString& text) {
    setPortProblem(text);
    emit logLine(text);
}

void DeviceLink::setPortProblem(const QString& text) {
    if (text == portProblem_)
        return;
    portProblem_ = text;
    emit portProblemChanged(text);
}

void DeviceLink::onPortLost(const QString& reason) {
    // The device is gone (or the connection to it), and a port left open would report it
    // again on every pass of the event loop. The port is closed from the event loop, not
    // inside the port's own signal.
    if (!port_->isOpen() || lostPortPending_)
        return;
    lostPortPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this, reason, opening = openings_] {
            lostPortPending_ = false;
            // Not a port the operator has chosen since.
            if (opening == openings_)
                closeLostPort(reason);
        },
        Qt::QueuedConnection);
}

void DeviceLink::onConnectFailed(const QString& text) {
    // The network line has already let go of its connection; what is left is the link's
    // state, known at once to whoever waits for the line.
    port_->close();
    monitor_.portChosen();
    reportOpenFailure(text);
    emit stateShown(monitor_.LinkState);
}

void DeviceLink::closeLostPort(const QString& reason) {
    if (!port_->isOpen())
        return;
    port_->close();
    monitor_.portChosen();
    const QString text =
        "Lost the port " + device_ + " (" + reason + "); it was closed. " + port_->comeBackHint();
    setPortProblem(text);
    emit logLine(text);
    emit portLost(device_, reason);
    emit stateShown(monitor_.LinkState);
    if (takenOver() && takeover_.portLost)
        takeover_.portLost();
}

// ---------------------------------------------------------------- time

void DeviceLink::setTicking(bool on) {
    if (on)
        timer_->start();
    else
        timer_->stop();
}

void DeviceLink::tick() {
    port_->tick();
    if (takeover_.tick)
        takeover_.tick();
    if (takenOver())
        return;
    for (const auto& hook : tickHooks_)
        hook();
    const auto r = monitor_.tick();
    if (r.pollTick) {
        emit portsRefreshed(ports());
        if (r.sendPoll && port_->isOpen())
            send(Msg::StatusPoll);
    }
    if (r.noAnswer && port_->isOpen())
        emit logLine("No answer from the controller on " + device_);
    if (r.lost)
        emit logLine(QStringLiteral("Link lost: no answer for 15 s"));
    emit ticked();
    emit stateShown(monitor_.LinkState);
}

void DeviceLink::waitTicks(int ticks) {
    monitor_.WaitCounter = ticks;
    // Sleeps until the next event; the tick counts the wait down.
    while (monitor_.WaitCounter > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// ---------------------------------------------------------------- send and receive

void DeviceLink::send(Msg code, const Bytes& payload) {
    if (!port_->isOpen())
        return;
    const std::string frame = FormatFrame(address(), tq6::code(code), payload);
    port_->write(QByteArray(frame.data(), static_cast<qsizetype>(frame.size())));
}

void DeviceLink::onMessage(Msg code, Handler handler) {
    handlers_[tq6::code(code)].push_back(std::move(handler));
}

void DeviceLink::onReadyRead() {
    // An upload takes each answer at once: it runs no nested loop, and a second pass of the
    // event loop per command would double the tool's share of every command's turnaround.
    if (takenOver() && rxQueue_.isEmpty()) {
        const QByteArray bytes = port_->readAll();
        if (!bytes.isEmpty())
            takeover_.bytes(bytes);
        return;
    }
    // Otherwise the bytes are handled from the event loop rather than inside the port's
    // signal, so that a handler running a nested loop (a notice, the link-up waits) still sees
    // further input.
    rxQueue_ += port_->readAll();
    if (!rxScheduled_) {
        rxScheduled_ = true;
        QMetaObject::invokeMethod(this, &DeviceLink::receive, Qt::QueuedConnection);
    }
}

// The design's SerialRxData.
void DeviceLink::receive() {
    rxScheduled_ = false;
    rxQueue_ += port_->isOpen() ? port_->readAll() : QByteArray();
    const QByteArray chunk = std::exchange(rxQueue_, {});
    if (chunk.isEmpty())
        return;
    if (takenOver()) {
        takeover_.bytes(chunk);
        return;
    }
    rx_.feed(std::string_view(chunk.constData(), static_cast<std::size_t>(chunk.size())));
}

// The design's ParseData.
void DeviceLink::parseLine(const std::string& line) {
    const auto garbled = [this, &line] {
        if (garbled_ && !line.empty()) {
            const auto notify = garbled_;
            notify();
        }
    };
    if (!DecodeReply(line, address(), packet_)) {
        garbled();
        return;
    }
    // Every handler works on its own copy: a nested receive may overwrite the packet.
    const TNetPacket p = packet_;
    const bool whole = IsWholeReply(line);
    replyWhole_ = whole;
    if (interceptor_) {
        if (whole) {
            const Handler interceptor = interceptor_;
            interceptor(p);
        } else {
            garbled();
        }
        if (p.Code != code(Msg::StatusReply))
            return;
    }
    if (const auto it = handlers_.find(p.Code); it != handlers_.end()) {
        // A copy: a handler that runs a nested loop may see handlers added meanwhile.
        const std::vector<Handler> handlers = it->second;
        for (const Handler& h : handlers)
            h(p);
    }
}

void DeviceLink::linkUp() {
    if (monitor_.statusReplyNeedsLoads()) {
        for (std::size_t i = 0; i < linkUpLoads_.size(); ++i) {
            if (i > 0)
                waitTicks(kLinkUpLoadGapTicks);
            linkUpLoads_[i]();
        }
        monitor_.linkUpLoadsDone();
    }
    // The port was closed while the loads waited (the operator, a signal, a lost device).
    if (!port_->isOpen())
        return;
    if (monitor_.markConnected())
        emit logLine("Connected to " + device_);
}

// ---------------------------------------------------------------- firmware upload

void DeviceLink::setUploadSpeed(bool on) {
    if (port_->setUploadSpeed(on))
        return;
    // An upload must not go on at a speed nobody confirmed: the line counts as lost.
    closeLostPort(port_->failureText());
    // Before the upload has the line (the change to its speed), it learns it here.
    if (!takenOver() && takeover_.portLost)
        takeover_.portLost();
}

SendResult DeviceLink::sendRaw(const QByteArray& bytes) {
    return port_->writeNow(bytes);
}

} // namespace tq6
