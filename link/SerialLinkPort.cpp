#include "SerialLinkPort.h"

#include "PortLatency.h"
#include "PortOpenFailure.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace tq6 {

namespace {
// Longest wait for queued bytes to leave before the line speed changes.
constexpr qint64 kDrainLimitMs = 2000;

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
} // namespace

SerialLinkPort::SerialLinkPort(const QString& device, QObject* parent)
    : LinkPort(parent), port_(new QSerialPort(this)) {
    port_->setObjectName("Serial");
    setDevice(device);
    port_->setBaudRate(QSerialPort::Baud57600);
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    connect(port_, &QSerialPort::readyRead, this, &LinkPort::readyRead);
    connect(port_, &QSerialPort::errorOccurred, this, &SerialLinkPort::onError);
}

bool SerialLinkPort::open() {
    failure_.clear();
    // The port's lock is named after the path it is opened by: opened by the device's own
    // path, any two names of one device (a link, /dev/serial/by-id) take the same lock and
    // exclude each other.
    const QString resolved = QFileInfo(device_).canonicalFilePath();
    port_->setPortName(resolved.isEmpty() ? device_ : resolved);
    if (port_->open(QIODevice::ReadWrite))
        return true;
    const QString& device = device_;
    const QByteArray path = QFile::encodeName(resolved.isEmpty() ? device : resolved);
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
    failure_ = QString::fromStdString(DescribePortOpenFailure(
        device.toStdString(), kind, port_->errorString().toStdString(), group, staleLock));
    return false;
}

void SerialLinkPort::close() {
    port_->close();
    // A port that vanished during a firmware update never took the speed back; the line
    // always starts at the link's own speed.
    port_->setBaudRate(QSerialPort::Baud57600);
}

void SerialLinkPort::onError(QSerialPort::SerialPortError error) {
    // An unplugged adapter reports a resource error; a line whose other end closed (a
    // pseudo-terminal) reads end-of-file, which comes as a read error. Either way the device
    // is gone.
    if ((error != QSerialPort::ResourceError && error != QSerialPort::ReadError) ||
        !port_->isOpen())
        return;
    // Asked now, while the descriptor is still open.
    emit lost(LostDeviceReason(device_, static_cast<int>(port_->handle()), port_->errorString()));
}

bool SerialLinkPort::setUploadSpeed(bool on) {
    setLineSpeed(on ? QSerialPort::Baud19200 : QSerialPort::Baud57600);
    if (!port_->isOpen())
        return true;
    // One short command at a time: a USB adapter's latency timer would multiply the upload time.
    if (on) {
        lowLatencyBefore_ = RequestLowLatency(static_cast<int>(port_->handle()), true);
    } else if (lowLatencyBefore_) {
        RequestLowLatency(static_cast<int>(port_->handle()), *lowLatencyBefore_);
        lowLatencyBefore_.reset();
    }
    return true;
}

void SerialLinkPort::setLineSpeed(qint32 baud) {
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

SendResult SerialLinkPort::writeNow(const QByteArray& bytes) {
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
