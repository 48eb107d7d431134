#include "NamesPage.h"

#include "AntennaCodec.h"
#include "Dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>

using namespace tq6;

namespace {
const char* const kAntennaProperty = "antenna";

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption,
                        QStyle::StandardPixmap glyph) {
    auto* b = new QPushButton(parent->style()->standardIcon(glyph), caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    b->setAutoDefault(false);
    return b;
}

QByteArray toByteArray(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}
} // namespace

NamesPage::NamesPage(PageHost& host, QWidget* parent)
    : ConfigPage(host, "shAntennas", "gbNames", "Antenna/Macro Names", parent) {
    auto* outer = makeGroupLayout();

    // Antennas 1 to 4 on the left, 5 to 8 on the right.
    auto* grid = makeTwoColumnGrid(6);
    for (int n = 1; n <= kAntennaCount; ++n) {
        auto* edit = new QLineEdit(group());
        edit->setObjectName(QStringLiteral("edAntName%1").arg(n));
        edit->setProperty(kAntennaProperty, n);
        edit->setReadOnly(true);
        edit->setMaxLength(static_cast<int>(kAntennaNameBytes));
        edit->setAlignment(Qt::AlignCenter);
        // Read-only, yet reachable with Tab: Enter or Space opens the name dialog.
        edit->setFocusPolicy(Qt::StrongFocus);
        edit->setContextMenuPolicy(Qt::NoContextMenu);
        edit->setAccessibleName(QStringLiteral("Antenna %1 name").arg(n));
        edit->setAccessibleDescription("Press Enter or Space, or click, to rename");
        edit->setToolTip("Click to rename");
        edit->installEventFilter(this);
        auto* label = new QLabel(QStringLiteral("%1:").arg(n), group());
        label->setObjectName(QStringLiteral("lblAntName%1").arg(n));
        label->setBuddy(edit);
        // Screen readers name a field by its label, and "1:" says little: the label carries
        // the field's full name.
        label->setAccessibleName(edit->accessibleName());
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        NameEdits[static_cast<std::size_t>(n)] = edit;
        NameLabels[static_cast<std::size_t>(n)] = label;
        const int row = (n - 1) % 4;
        const int col = n <= 4 ? 0 : 3;
        grid->addWidget(label, row, col);
        grid->addWidget(edit, row, col + 1);
    }
    outer->addLayout(grid);
    outer->addStretch(1);

    btnDefaultNames =
        makeButton(group(), "BitBtn3", "Set Default Names", QStyle::SP_DialogIgnoreButton);
    btnLoadNames = makeButton(group(), "btnLoadNames", "Load Names", QStyle::SP_DialogRetryButton);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnDefaultNames);
    buttons->addStretch(1);
    buttons->addWidget(btnLoadNames);
    outer->addLayout(buttons);

    connect(btnDefaultNames, &QPushButton::clicked, this, &NamesPage::btnDefaultNamesClick);
    connect(btnLoadNames, &QPushButton::clicked, this, &NamesPage::btnLoadNamesClick);

    host_.OnMessage(Msg::AntennaNameReply, [this](const TNetPacket& p) { ApplyAntennaName(p); });
    host_.OnMessage(Msg::DefaultsRestored, [this](const TNetPacket& p) {
        if (IsSection(p, DefaultsSection::AntennaNames))
            host_.Log("Antenna names set to defaults");
    });
    host_.OnMessage(Msg::AntennaNameWritten, [this](const TNetPacket& p) { ApplyAntennaName(p); });
}

bool NamesPage::eventFilter(QObject* watched, QEvent* event) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit && edit->property(kAntennaProperty).isValid()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::LeftButton && edit->rect().contains(me->position().toPoint())) {
                edAntName1Click(edit);
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            const auto* ke = static_cast<QKeyEvent*>(event);
            const int key = ke->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
                !ke->isAutoRepeat()) {
                edAntName1Click(edit);
                return true;
            }
        }
    }
    return ConfigPage::eventFilter(watched, event);
}

void NamesPage::btnLoadNamesClick() {
    host_.SendToDevice(Msg::AntennaNameRequest, {0});
}

void NamesPage::btnDefaultNamesClick() {
    if (host_.dialogs().AskConfirmation("Reset antenna names to factory defaults?"))
        host_.SendToDevice(Msg::RestoreDefaults,
                           {static_cast<std::uint8_t>(DefaultsSection::AntennaNames)});
}

void NamesPage::edAntName1Click(QLineEdit* edit) {
    const int n = edit->property(kAntennaProperty).toInt();
    const DialogAnswer answer = host_.dialogs().AskAntennaName(n, edit->text());
    if (!answer.accepted)
        return;
    // The controller stores ten bytes; a longer name is cut at a character boundary here so the
    // edit shows exactly what is sent.
    const std::string name = FitAntennaName(answer.text.toUtf8().toStdString());
    edit->setText(QString::fromUtf8(toByteArray(name)));
    host_.SendToDevice(Msg::AntennaNameWrite, EncodeAntennaNameWrite(n, name));
}

void NamesPage::ApplyAntennaName(const tq6::TNetPacket& packet) {
    const auto received = DecodeAntennaName(packet.Payload);
    if (!received)
        return;
    const int n = received->antenna;
    // The controller stores any bytes; the page and the antenna choices show them as clean text
    // (control characters as their pictures), never raw.
    const QString name = QString::fromUtf8(toByteArray(ReadableName(received->name)));
    NameEdits[static_cast<std::size_t>(n)]->setText(name);
    emit AntennaNameReceived(n, name);
    if (packet.Code == code(Msg::AntennaNameWritten))
        host_.Log(QStringLiteral("Antenna name #%1 updated").arg(n));
    host_.Log(QStringLiteral("Antenna name #%1 rcvd").arg(n));
}
