#include "antennaname.h"

#include "AntennaCodec.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// The length is passed explicitly, so a zero byte inside the text does not end the conversion.
QString FromUtf8(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
} // namespace

// The text goes out as UTF-8, is shortened by tq6's routine to its name byte limit, and comes back
// as a QString.
QString CutAntennaName(const QString& text) {
    return FromUtf8(tq6::CutToUtf8Bytes(text.toUtf8().toStdString(), tq6::kAntennaNameBytes));
}

QString PadAntennaName(const QString& text) {
    return FromUtf8(tq6::FitAntennaName(text.toUtf8().toStdString()));
}

QValidator::State AntennaNameValidator::validate(QString& input, int&) const {
    // No state is ever Intermediate: an edit that fails the check is refused as typed or pasted,
    // leaving the previous text.
    return tq6::IsCleanNameText(input.toUtf8().toStdString()) ? Acceptable : Invalid;
}

TfmAntennaName::TfmAntennaName(QWidget* parent) : ModalForm(parent) {
    setObjectName("fmAntennaName");
    setWindowTitle("Antenna Name");
    // A title bar without buttons: the name is given or refused through the buttons below.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    SetBackground(QColor(0x40, 0x70, 0xA8));
    SetFontPixels(13);

    gbName = new QGroupBox("Name for Antenna #", this);
    gbName->setObjectName("gbName");
    QPalette pal = gbName->palette();
    pal.setColor(QPalette::Window, QColor(0xA6, 0xCA, 0xF0)); // sky blue
    gbName->setPalette(pal);
    gbName->setAutoFillBackground(true);
    Label1 = new QLabel("10 characters maximum", gbName);
    Label1->setObjectName("Label1");
    Label1->setAlignment(Qt::AlignCenter);
    edName = new QLineEdit(gbName);
    edName->setObjectName("edName");
    edName->setAlignment(Qt::AlignCenter);
    // maxLength counts characters, not bytes, so only the validator keeps a name with characters
    // outside ASCII within the byte limit.
    edName->setMaxLength(int(tq6::kAntennaNameBytes));
    edName->setValidator(new AntennaNameValidator(edName));
    edName->setAccessibleName("Antenna name");
    edName->setAccessibleDescription("10 characters maximum");
    Label1->setBuddy(edName);
    auto* inner = new QVBoxLayout(gbName);
    inner->setContentsMargins(6, 4, 6, 6);
    inner->addWidget(Label1);
    inner->addWidget(edName);

    BitBtn1 = StandardButton(Kind::Ok, "BitBtn1");
    BitBtn2 = StandardButton(Kind::Cancel, "BitBtn2");
    MarkDefault(BitBtn1);
    // Escape clicks Cancel, which is the only way to leave besides OK, because closeEvent refuses
    // every close request.
    MarkCancel(BitBtn2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(gbName);
    layout->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    layout->addLayout(buttons);

    // Fixed: FitText keeps the dialog at a fixed size too.
    SetDesignedSize({193, 153}, true);
}

void TfmAntennaName::closeEvent(QCloseEvent* event) {
    // Nothing in the title bar closes it; a window manager's close request is refused too.
    event->ignore();
}
