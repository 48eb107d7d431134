#pragma once

#include "Frame.h"
#include "Pty.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Plays the controller at the master side of a pseudo-terminal pair for GUI tests. It answers
// from the event loop (a socket notifier), so it keeps answering while the window under test
// sits in a nested loop: a modal dialog or the link-up waits.
class ScriptedPeer : public QObject {
    Q_OBJECT
public:
    struct Received {
        tq6::RequestFrame frame;
        qint64 atMs;
    };
    using Reaction = std::function<std::string(const tq6::RequestFrame&)>;

    ScriptedPeer();
    ~ScriptedPeer() override;

    // Path of the slave side, for the tool's port list.
    QString devicePath() const { return slavePath_; }
    bool ok() const { return pty_.Master.valid(); }

    // The line goes away, as when an adapter is unplugged: both of the peer's ends close.
    void hangUp();

    // Raw bytes towards the tool.
    void send(const std::string& bytes);
    void reply(std::uint8_t code, std::uint8_t address, const tq6::Bytes& payload);
    // As much of `bytes` as the line takes now, without waiting: how many that was.
    std::size_t sendSome(const std::string& bytes);

    // Called for every frame received; its return value is written back.
    void onRequest(std::uint8_t code, Reaction reaction) { reactions_[code] = std::move(reaction); }
    void clearReactions() { reactions_.clear(); }

    std::vector<Received> received;
    std::vector<std::uint8_t> codes() const;
    std::string rawReceived; // every byte the tool wrote
    void clear() {
        received.clear();
        rawReceived.clear();
    }
    // Waits, processing events, until `count` frames have arrived or the time runs out.
    bool waitForFrames(std::size_t count, int timeoutMs = 3000);

private:
    void readable();

    tq6::pty::PtyPair pty_;
    tq6::pty::UniqueFd slaveKeep_; // kept open so the line survives the tool reopening it
    QString slavePath_;
    QSocketNotifier* notifier_ = nullptr;
    std::string line_;
    std::map<std::uint8_t, Reaction> reactions_;
    QElapsedTimer clock_;
};
