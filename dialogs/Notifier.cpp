/*
 * A resizable notice with a pale yellow background: a centred message that takes any extra height,
 * above a single default OK button; FitText may later grow it beyond 320x104.
 */
#include "Notifier.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

TfmNotifier::TfmNotifier(QWidget* parent) : ModalForm(parent) {
    setObjectName("fmNotifier");
    setWindowTitle("Notification");
    SetBackground(QColor(0xFF, 0xFF, 0x9D));
    SetFontPixels(13);

    Msg = MessageLabel("Msg");
    BitBtn1 = StandardButton(Kind::Ok, "BitBtn1");
    MarkDefault(BitBtn1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(Msg, 1);
    layout->addWidget(BitBtn1, 0, Qt::AlignHCenter);

    SetDesignedSize({320, 104}, false);
}
