#include "PortList.h"

#include "DeviceLink.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>

namespace {
const QString kDisable = QStringLiteral("Disable");
}

PortList::PortList(QListWidget& list, QLabel& portInUse, tq6::DeviceLink& link,
                   std::function<void()> choosing)
    : QObject(&list), list_(list), portInUse_(portInUse), link_(link),
      choosing_(std::move(choosing)) {
    list_.installEventFilter(this);
    // A click on an entry chooses it; a click on the empty space below the entries does not.
    connect(&list_, &QListWidget::itemClicked, this, [this] { chosen(); });
}

void PortList::fill() {
    list_.clear();
    list_.addItems(link_.ports());
    list_.insertItem(0, kDisable);
    list_.setCurrentRow(0);
    describe();
    filled_ = true;
    if (const auto found = list_.findItems(chosenEarly_, Qt::MatchExactly); !found.isEmpty())
        list_.setCurrentItem(found.first());
    chosenEarly_.clear();
}

void PortList::describe() {
    for (int i = 1; i < list_.count(); ++i) {
        QListWidgetItem* item = list_.item(i);
        const QString facts = link_.describePort(item->text());
        item->setToolTip(facts);
        item->setData(Qt::AccessibleDescriptionRole, facts);
    }
}

void PortList::refresh(const QStringList& ports) {
    const QStringList entries = QStringList{kDisable} + ports;
    if (list_.count() != entries.size()) {
        list_.clear();
        list_.addItems(entries);
        describe();
    }
}

bool PortList::choose(const QString& device, bool known) {
    if (!filled_ && known) {
        chosenEarly_ = device;
        open(device);
        return true;
    }
    const auto found = list_.findItems(device, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    list_.setCurrentItem(found.first());
    chosen();
    return true;
}

void PortList::chosen() {
    const auto selected = list_.selectedItems();
    open(selected.isEmpty() ? QString() : selected.first()->text());
}

void PortList::open(const QString& device) {
    choosing_();
    if (device.isEmpty() || device == kDisable) {
        link_.close();
        return;
    }
    // A port that cannot be opened leaves the link down and the label as it was; the link
    // logs why and the indicator's tool tip shows it.
    if (link_.open(device))
        portInUse_.setText("Using " + device);
}

bool PortList::eventFilter(QObject* watched, QEvent* event) {
    // From the keyboard, Enter or Space on the list chooses the highlighted port, as a click does.
    if (watched == &list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            if (list_.currentItem())
                list_.currentItem()->setSelected(true);
            chosen();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
