#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace tq6 {

// SIGINT, SIGTERM and SIGHUP (Ctrl+C, kill, a closed terminal or a desktop logout) turned
// into a Qt signal on the thread that owns the port. The handler only writes the signal's
// number to a pipe; a socket notifier reads it from the event loop, which every wait of the
// link, the sessions and the upload keeps running. So whatever runs finishes or abandons its
// step cleanly, says what was done and closes the port (its lock file goes with it) instead of
// dying in the middle.
//
// One at a time per process; while it lives, the three signals no longer end the process by
// themselves. Destroying it puts back their default actions.
class Interruption : public QObject {
    Q_OBJECT
public:
    explicit Interruption(QObject* parent = nullptr);
    ~Interruption() override;
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    // False when the pipe could not be made: the signals keep their default actions.
    bool installed() const { return notifier_ != nullptr; }
    // A signal has arrived (the first one is kept).
    bool requested() const { return signal_ != 0; }
    int signalNumber() const { return signal_; }
    // "SIGTERM"
    QString signalName() const { return Name(signal_); }
    static QString Name(int signal);

signals:
    // `count` is 1 for the first signal, 2 for the second, ...: the first asks for a stop at
    // the next safe point, a further one for the wait in flight to be given up.
    void interrupted(int signal, int count);

private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> notifier_;
    int signal_ = 0;
    int count_ = 0;
};

} // namespace tq6
