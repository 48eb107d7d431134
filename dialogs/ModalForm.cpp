#include "ModalForm.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

QPoint CentredOver(const QRect& main, const QSize& dialog) {
    return {main.left() + main.width() / 2 - dialog.width() / 2,
            main.top() + main.height() / 2 - dialog.height() / 2};
}

ModalForm::ModalForm(QWidget* parent) : QDialog(parent) {
    setModal(true);
}

void ModalForm::CentreOnParent() {
    const QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
    if (!main)
        return;
    // Client areas on both sides, so window frames of any thickness do not shift the result.
    setGeometry(QRect(CentredOver(main->geometry(), size()), size()));
}

QPushButton* ModalForm::StandardButton(Kind kind, const QString& name) {
    struct Look {
        QStyle::StandardPixmap icon;
        const char* caption;
        const char* accessible;
        TModalResult result;
    };
    static const Look looks[] = {
        {QStyle::SP_DialogOkButton, "&OK", "OK", mrOk},
        {QStyle::SP_DialogCancelButton, "&Cancel", "Cancel", mrCancel},
        {QStyle::SP_DialogYesButton, "&Yes", "Yes", mrYes},
        {QStyle::SP_DialogNoButton, "&No", "No", mrNo},
    };
    const Look& look = looks[static_cast<int>(kind)];
    auto* button = new QPushButton(style()->standardIcon(look.icon), tr(look.caption), this);
    button->setObjectName(name);
    button->setAccessibleName(tr(look.accessible));
    const TModalResult result = look.result;
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    return button;
}

void ModalForm::MarkDefault(QPushButton* button) {
    button->setDefault(true);
}

void ModalForm::SetBackground(const QColor& colour) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
    setAutoFillBackground(true);
}

void ModalForm::SetFontPixels(int pixels, const QString& family) {
    QFont f = font();
    if (!family.isEmpty())
        f.setFamily(family);
    f.setPixelSize(pixels);
    setFont(f);
}

QLabel* ModalForm::MessageLabel(const QString& name) {
    auto* label = new QLabel(this);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    // A long text is cut at the dialog's edges rather than widening the dialog.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // No accessible name of its own: a screen reader reads the text itself.
    return label;
}

void ModalForm::keyPressEvent(QKeyEvent* event) {
    if (cancel_ && event->matches(QKeySequence::Cancel)) {
        cancel_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ModalForm::reject() {
    done(mrCancel);
}
