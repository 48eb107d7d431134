/*
 * A modal dialog base that sizes itself to fit its window title and message texts, centres itself
 * over its parent window, and makes standard buttons that close it with a result. Derived dialogs
 * make their labels with MessageLabel, which records them in messages_, and their buttons with
 * StandardButton, then call SetDesignedSize; FitText later reads messages_, designed_ and fixed_,
 * so it must run after the texts are set. Escape clicks the button given to MarkCancel, and every
 * other way of closing ends in done(mrCancel).
 */
#include "ModalForm.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>

// Halves are taken with integer division: a main area at (100,50) of 800x600 and a 321x200 dialog
// give (100+400-160, 50+300-100) = (340,250).
QPoint CentredOver(const QRect& main, const QSize& dialog) {
    return {main.left() + main.width() / 2 - dialog.width() / 2,
            main.top() + main.height() / 2 - dialog.height() / 2};
}

ModalForm::ModalForm(QWidget* parent) : QDialog(parent) {
    setModal(true);
}

void ModalForm::CentreOnParent() {
    // Without a parent the dialog keeps its position.
    const QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
    if (!main)
        return;
    // Client areas on both sides, so window frames of any thickness do not shift the result.
    setGeometry(QRect(CentredOver(main->geometry(), size()), size()));
}

void ModalForm::SetDesignedSize(const QSize& size, bool fixed) {
    designed_ = size;
    fixed_ = fixed;
    // Only the width can grow, to fit the title; the height stays as given.
    const QSize at = size.expandedTo(QSize(TitleWidth(), 0));
    if (fixed)
        setFixedSize(at);
    else
        resize(at);
}

int ModalForm::TitleWidth() const {
    // Title bars use a bold face somewhat larger than the dialog's text; a centred title
    // between three buttons on each side keeps its full width only with room for all six.
    QFont title = font();
    title.setBold(true);
    // A font reports only the unit it was set in, so the size is scaled in that unit; both
    // branches grow it by a fifth.
    if (title.pixelSize() > 0)
        title.setPixelSize(title.pixelSize() * 6 / 5);
    else
        title.setPointSizeF(title.pointSizeF() * 1.2);
    const int buttonRoom = 6 * QFontMetrics(title).height() + 16;
    return QFontMetrics(title).horizontalAdvance(windowTitle()) + buttonRoom;
}

void ModalForm::FitText() {
    // Without a designed size, the first call's current size becomes the base for every later
    // call.
    if (!designed_.isValid())
        designed_ = size();
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    // Room the label's own frame and the text's side bearings take.
    const int side = margins.left() + margins.right() + 4;
    // The widest a label may push the dialog: 560 pixels, or nine tenths of the screen's available
    // width if that is less, but never narrower than designed. A 500-pixel screen with a 320-pixel
    // design gives 450.
    int limit = 560;
    if (const QScreen* s = screen())
        limit = std::min(limit, s->availableGeometry().width() * 9 / 10);
    limit = std::max(limit, designed_.width());

    QSize target = designed_.expandedTo(QSize(TitleWidth(), 0));
    // First pass: the widest single-line label sets the width, within the limit.
    for (QLabel* label : std::as_const(messages_)) {
        const int oneLine = label->fontMetrics().horizontalAdvance(label->text()) + side;
        target.setWidth(std::max(target.width(), std::min(oneLine, limit)));
    }
    int extraHeight = 0;
    // Second pass, against the final width: a label too long for one line wraps and adds the
    // height of its extra lines.
    for (QLabel* label : std::as_const(messages_)) {
        const QFontMetrics fm = label->fontMetrics();
        const int room = target.width() - side;
        const bool wrap = fm.horizontalAdvance(label->text()) > room;
        label->setWordWrap(wrap);
        // The very tall rectangle leaves the height unbounded, so the result is the wrapped text's
        // full height.
        if (wrap)
            extraHeight += fm.boundingRect(QRect(0, 0, room, 1 << 20),
                                           Qt::TextWordWrap | Qt::AlignCenter, label->text())
                               .height() -
                           fm.height();
    }
    target.rheight() += extraHeight;
    if (fixed_)
        setFixedSize(target);
    else
        resize(target);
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
    // The table's order must match the order of Kind, since kind is used as its index.
    const Look& look = looks[static_cast<int>(kind)];
    auto* button = new QPushButton(style()->standardIcon(look.icon), tr(look.caption), this);
    button->setObjectName(name);
    button->setAccessibleName(tr(look.accessible));
    const TModalResult result = look.result;
    // The result is captured by value, so the button closes the dialog with it and exec() returns
    // it.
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
    // Without auto fill the palette's Window colour is not painted behind the widget.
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
    // Plain text, so markup in a message is shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    // The dialog's width is set by FitText(), never by the label; extra height goes to it.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // No accessible name of its own: a screen reader reads the text itself.
    messages_ << label;
    return label;
}

void ModalForm::keyPressEvent(QKeyEvent* event) {
    // Only with a marked Cancel button; otherwise QDialog handles the key and reaches reject().
    if (cancel_ && event->matches(QKeySequence::Cancel)) {
        cancel_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ModalForm::reject() {
    // Closes with mrCancel rather than QDialog's own rejected code.
    done(mrCancel);
}
