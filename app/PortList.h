#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QLabel;
class QListWidget;

namespace tq6 {
class DeviceLink;
}

// The Connection column's port list: "Disable" first, then every port the link knows, each
// described by the facts that tell it apart (its tool tip and accessible description). A click
// on an entry, or Enter or Space on the highlighted one, opens that port (Disable closes it).
class PortList : public QObject {
    Q_OBJECT
public:
    // `portInUse` names the port once it is open; `choosing` runs before each choice.
    PortList(QListWidget& list, QLabel& portInUse, tq6::DeviceLink& link,
             std::function<void()> choosing);

    // The list filled afresh, with Disable highlighted.
    void fill();
    // The list after the link's ports changed; only a change in their number replaces it, so a
    // selection survives.
    void refresh(const QStringList& ports);
    // Chooses a listed port as a click on its entry would; false if it is not listed. Before
    // the list is first filled, `known` says that the port is listed all the same (one named on
    // the command line): it is opened at once, and its entry chosen when the list is filled.
    // Listing the system's ports takes a while, and the link's first poll need not wait for it.
    bool choose(const QString& device, bool known = false);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void describe();
    void chosen();
    void open(const QString& device);

    QListWidget& list_;
    QLabel& portInUse_;
    tq6::DeviceLink& link_;
    std::function<void()> choosing_;
    bool filled_ = false;
    QString chosenEarly_; // opened before the list was filled
};
