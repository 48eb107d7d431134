#include "DeviceLink.h"

#include "PortLatency.h"
#include "PortOpenFailure.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSerialPortInfo>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace tq6 {

namespace {

// What became of a port's device that reported an error. Qt's text for it is the last errno of
// the process, which by then belongs to some unrelated call ("Inappropriate ioctl for device"
// after a read that only found the end of the line); the device itself tells better.
QString LostDeviceReason(const QString& device, int fd, const QString& portError) {
    struct stat st {};
    if (::stat(QFile::encodeName(device).constData(), &st) != 0 && errno == ENOENT)
        return QStringLiteral("the device no longer exists");
    termios attributes{};
    if (fd >= 0 && ::tcgetattr(fd, &attributes) != 0)
        return QStringLiteral("the device no longer answers: ") +
               QString::fromLocal8Bit(std::strerror(errno));
    return portError;
}

// Longest wait for queued bytes to leave before the line speed changes.
constexpr qint64 kDrainLimitMs = 2000;
constexpr int kLinkUpLoadGapTicks = 4;
} // namespace

DeviceLink::DeviceLink(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), port_(new QSerialPort(this)),
      timer_(new QTimer(this)),
      rx_([this](std::string line) { parseLine(line); },
          [this] {
              emit logLine(QStringLiteral("Received a line of more than %1 "
                                          "characters (noise, or a device at "
                                          "another speed); dropped up to the next "
                                          "carriage return")
                               .arg(RxAssembler::kMaxLineLength));
          }) {
    setObjectName("Link");
    port_->setObjectName("Serial");
    port_->setBaudRate(QSerialPort::Baud57600);
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    connect(port_, &QSerialPort::readyRead, this, &DeviceLink::onReadyRead);
    connect(port_, &QSerialPort::errorOccurred, this, &DeviceLink::onPortError);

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
            for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
                systemPorts_ << info.systemLocation();
            devStamp_ = known ? std::optional(stamp) : std::nullopt;
        }
        list = systemPorts_;
    }
    for (const QString& extra : options_.extraPorts)
        if (!list.contains(extra))
            list << extra;
    return list;
}

bool DeviceLink::isOpen() const {
    return port_->isOpen();
}

void DeviceLink::close() {
    monitor_.portChosen();
    port_->close();
    // A port that vanished during a firmware update never took the speed back; the link
    // always starts at its own speed.
    port_->setBaudRate(QSerialPort::Baud57600);
    setPortProblem({});
}

bool DeviceLink::open(const QString& device) {
    close();
    port_->setPortName(device);
    if (!port_->open(QIODevice::ReadWrite)) {
        reportOpenFailure(device);
        return false;
    }
    device_ = device;
    ++openings_;
    monitor_.portOpened();
    return true;
}

void DeviceLink::reportOpenFailure(const QString& device) {
    const QByteArray path = QFile::encodeName(device);
    PortOpenError kind = PortOpenError::Other;
    std::string group;
    StaleLock staleLock;
    switch (port_->error()) {
    case QSerialPort::DeviceNotFoundError:
        kind = PortOpenError::NotFound;
        break;
    case QSerialPort::PermissionError: {
        // Qt reports another program's lock on the port as a permission error too; a device
        // this user may read and write is held by someone else.
        kind = ::access(path.constData(), R_OK | W_OK) == 0 ? PortOpenError::InUse
                                                            : PortOpenError::AccessDenied;
        // Or by nobody at all: a lock left by a program that was killed, which the library
        // would remove if this user were allowed to.
        if (kind == PortOpenError::InUse)
            if (auto lock = FindStaleLock(path.toStdString())) {
                kind = PortOpenError::StaleLock;
                staleLock = std::move(*lock);
            }
        struct stat st {};
        if (::stat(path.constData(), &st) == 0)
            if (const struct group* g = ::getgrgid(st.st_gid))
                group = g->gr_name;
        break;
    }
    default:
        break;
    }
    const QString text = QString::fromStdString(DescribePortOpenFailure(
        device.toStdString(), kind, port_->errorString().toStdString(), group, staleLock));
    setPortProblem(text);
    emit logLine(text);
}

void DeviceLink::setPortProblem(const QString& text) {
    if (text == portProblem_)
        return;
    portProblem_ = text;
    emit portProblemChanged(text);
}

void DeviceLink::onPortError(QSerialPort::SerialPortError error) {
    // An unplugged adapter reports a resource error; a line whose other end closed (a
    // pseudo-terminal) reads end-of-file, which comes as a read error. Either way the device
    // is gone, and a port left open would report it again on every pass of the event loop.
    // The port is closed from the event loop, not inside the port's own signal.
    if ((error != QSerialPort::ResourceError && error != QSerialPort::ReadError) ||
        !port_->isOpen() || lostPortPending_)
        return;
    lostPortPending_ = true;
    // Asked now, while the descriptor is still open.
    const QString reason =
        LostDeviceReason(device_, static_cast<int>(port_->handle()), port_->errorString());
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

void DeviceLink::closeLostPort(const QString& reason) {
    if (!port_->isOpen())
        return;
    port_->close();
    monitor_.portChosen();
    const QString text = "Lost the port " + device_ + " (" + reason +
                         "); it was closed. Choose it again once the adapter is back.";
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
    port_->write(frame.data(), static_cast<qint64>(frame.size()));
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
    if (!DecodeReply(line, address(), packet_))
        return;
    // Every handler works on its own copy: a nested receive may overwrite the packet.
    const TNetPacket p = packet_;
    if (interceptor_) {
        const Handler interceptor = interceptor_;
        interceptor(p);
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
    setLineSpeed(on ? QSerialPort::Baud19200 : QSerialPort::Baud57600);
    if (!port_->isOpen())
        return;
    // One short command at a time: a USB adapter's latency timer would multiply the upload time.
    if (on) {
        lowLatencyBefore_ = RequestLowLatency(static_cast<int>(port_->handle()), true);
    } else if (lowLatencyBefore_) {
        RequestLowLatency(static_cast<int>(port_->handle()), *lowLatencyBefore_);
        lowLatencyBefore_.reset();
    }
}

void DeviceLink::setLineSpeed(qint32 baud) {
    if (port_->isOpen() && port_->baudRate() != baud) {
        // A frame queued just before Start, or the boot loader's exit command, must not go out
        // at the new speed: the controller would read garbage, or never leave its boot loader.
        // Written first (a frame takes milliseconds; the bound only guards a stuck driver),
        // then drained from the driver and the adapter.
        QElapsedTimer waited;
        waited.start();
        while (port_->bytesToWrite() > 0 && waited.elapsed() < kDrainLimitMs &&
               port_->waitForBytesWritten(int(kDrainLimitMs - waited.elapsed()))) {
        }
        ::tcdrain(static_cast<int>(port_->handle()));
    }
    port_->setBaudRate(baud);
}

SendResult DeviceLink::sendRaw(const QByteArray& bytes) {
    if (!port_->isOpen())
        return SendResult::NotOpen;
    // A boot-loader command goes straight to the driver when nothing is queued before it: the
    // port's own buffer would only write it on the next pass of the event loop.
    qsizetype direct = 0;
    if (port_->bytesToWrite() == 0) {
        const int fd = static_cast<int>(port_->handle());
        int error = 0;
        while (direct < bytes.size() && error == 0) {
            const ssize_t n = ::write(fd, bytes.constData() + direct,
                                      static_cast<std::size_t>(bytes.size() - direct));
            if (n > 0)
                direct += n;
            else if (n < 0 && errno != EINTR)
                error = errno;
            else if (n == 0)
                error = EAGAIN;
        }
        if (direct == bytes.size())
            return SendResult::Written;
        if (error != EAGAIN && error != EWOULDBLOCK)
            return SendResult::Error; // the device is gone or refuses
    }
    // What the driver did not take now goes through the port, which writes when it can.
    const QByteArray rest = bytes.mid(direct);
    const qint64 written = port_->write(rest);
    if (written != rest.size() || port_->error() == QSerialPort::ResourceError ||
        port_->error() == QSerialPort::WriteError)
        return SendResult::Error;
    // Out now rather than on the next pass of the event loop: every command waits for its ack.
    port_->flush();
    return SendResult::Written;
}

} // namespace tq6
