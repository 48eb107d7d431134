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
    // Chooses a listed port as a click on its entry would; false if it is not listed.
    bool choose(const QString& device);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void describe();
    void chosen();

    QListWidget& list_;
    QLabel& portInUse_;
    tq6::DeviceLink& link_;
    std::function<void()> choosing_;
};
