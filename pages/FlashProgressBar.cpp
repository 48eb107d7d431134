/*
 * A progress bar widget that keeps its value within a range, paints a one-pixel frame, a cached
 * noise texture and the filled part, and reports changes to assistive technology. Each range or
 * value setter funnels into changed(), which asks for a repaint only when the filled width in
 * pixels differs from shownFill_, and sends an accessibility event only when the whole percent
 * differs from shownPercent_. The texture is cleared by resizing and by the colour and intensity
 * setters, and paintEvent rebuilds it lazily. A factory installed once per process supplies the
 * accessible interface.
 */
#include "FlashProgressBar.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <mutex>

namespace {

// Frame thickness on each side, so the inner area is two pixels narrower and shorter than the
// widget.
constexpr int kBorder = 1;

// Exposes the bar to screen readers as a progress bar with a value.
class FlashProgressBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit FlashProgressBarAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return bar()->valueText();
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return bar()->value(); }
    void setCurrentValue(const QVariant&) override {} // shows progress; not settable
    QVariant maximumValue() const override { return bar()->maximum(); }
    QVariant minimumValue() const override { return bar()->minimum(); }
    QVariant minimumStepSize() const override { return 0; }

private:
    FlashProgressBar* bar() const { return static_cast<FlashProgressBar*>(widget()); }
};

QAccessibleInterface* AccessibleFactory(const QString& key, QObject* object) {
    // Qt passes the object's class name as the key, so only FlashProgressBar instances get this
    // interface.
    if (key == QLatin1String("FlashProgressBar") && object && object->isWidgetType())
        return new FlashProgressBarAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

FlashProgressBar::FlashProgressBar(QWidget* parent) : QWidget(parent) {
    static std::once_flag once;
    // The factory is installed once for the process, however many bars are constructed.
    std::call_once(once, [] { QAccessible::installFactory(AccessibleFactory); });
    // Qt can skip erasing the background before paintEvent, because the frame fill covers the
    // whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent); // every pixel is painted
    setAccessibleName(tr("Upload progress"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize FlashProgressBar::sizeHint() const {
    return {200, 20};
}

QSize FlashProgressBar::minimumSizeHint() const {
    return {20, 8};
}

void FlashProgressBar::setMinimum(int minimum) {
    // The maximum is raised with the minimum to keep the range ordered, e.g. setMinimum(50) with
    // maximum 30 gives 50..50.
    setRange(minimum, std::max(minimum, maximum_));
}

void FlashProgressBar::setMaximum(int maximum) {
    setRange(std::min(minimum_, maximum), maximum);
}

void FlashProgressBar::setRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = std::max(minimum, maximum);
    // The value is pulled into the new range; changed() then decides whether anything visible
    // moved.
    value_ = std::clamp(value_, minimum_, maximum_);
    changed();
}

void FlashProgressBar::setValue(int value) {
    const int clamped = std::clamp(value, minimum_, maximum_);
    // An unchanged value after clamping does no work at all.
    if (clamped == value_)
        return;
    value_ = clamped;
    changed();
}

void FlashProgressBar::setBarColor(const QColor& color) {
    if (color == barColor_)
        return;
    barColor_ = color;
    update();
}

void FlashProgressBar::setBackgroundColor(const QColor& color) {
    if (color == backgroundColor_)
        return;
    backgroundColor_ = color;
    // The texture is built from the background colour, so it is dropped and rebuilt at the next
    // paint.
    texture_ = QImage();
    update();
}

void FlashProgressBar::setRandomizeIntensity(int minIntensity, int maxIntensity) {
    // The maximum is the divisor in buildTexture, hence at least 1, and the minimum is held within
    // 0..max.
    randomizeMax_ = std::max(1, maxIntensity);
    randomizeMin_ = std::clamp(minIntensity, 0, randomizeMax_);
    texture_ = QImage();
    update();
}

QString FlashProgressBar::valueText() const {
    // Computed in 64 bits so a range as wide as the int type does not overflow; an empty range
    // reads "0%".
    const qint64 span = qint64(maximum_) - minimum_;
    const qint64 percent = span > 0 ? (qint64(value_) - minimum_) * 100 / span : 0;
    return QString::number(percent) + QLatin1Char('%');
}

int FlashProgressBar::filledWidth(int inner) const {
    const qint64 span = qint64(maximum_) - minimum_;
    if (span <= 0 || inner <= 0)
        return 0;
    // Example: range 0..100, value 45, inner width 198 gives 45*198/100 = 89 pixels.
    return static_cast<int>((qint64(value_) - minimum_) * inner / span);
}

int FlashProgressBar::innerWidth() const {
    return std::max(0, width() - 2 * kBorder);
}

void FlashProgressBar::changed() {
    // Only a change that shows schedules a paint; the paints themselves coalesce.
    const int fill = filledWidth(innerWidth());
    // shownFill_ starts at -1, so the first call always schedules a paint.
    if (fill != shownFill_) {
        shownFill_ = fill;
        update();
    }
    // Without an active assistive client nothing is sent and shownPercent_ stays as it was.
    if (QAccessible::isActive()) {
        const qint64 span = qint64(maximum_) - minimum_;
        const int percent = span > 0 ? int((qint64(value_) - minimum_) * 100 / span) : 0;
        if (percent != shownPercent_) {
            shownPercent_ = percent;
            QAccessibleValueChangeEvent event(this, value_);
            QAccessible::updateAccessibility(&event);
        }
    }
}

void FlashProgressBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    texture_ = QImage();
    // The baseline is reset to the fill at the new width, so later changed() calls compare against
    // what that width shows.
    shownFill_ = filledWidth(innerWidth());
}

void FlashProgressBar::buildTexture() {
    ++textureBuilds_;
    // At least 1x1, so the image is never empty even for a widget two pixels wide or less.
    const QSize size(std::max(1, width() - 2 * kBorder), std::max(1, height() - 2 * kBorder));
    texture_ = QImage(size, QImage::Format_RGB32);
    // A fixed seed: the same size always gives the same texture.
    QRandomGenerator random(0x7136);
    const int r = backgroundColor_.red();
    const int g = backgroundColor_.green();
    const int b = backgroundColor_.blue();
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(texture_.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // bounded(max - min + 1) yields 0..max-min, so with the defaults the intensity lies in
            // 4000..5000.
            const int intensity =
                randomizeMin_ + static_cast<int>(random.bounded(randomizeMax_ - randomizeMin_ + 1));
            // Example: background red 0x2F (47) at intensity 4500 of 5000 gives 47*4500/5000 = 42.
            line[x] = qRgb(r * intensity / randomizeMax_, g * intensity / randomizeMax_,
                           b * intensity / randomizeMax_);
        }
    }
}

void FlashProgressBar::paintEvent(QPaintEvent*) {
    ++paintCount_;
    // The same size rule as buildTexture, so a texture of the current size is reused.
    if (texture_.isNull() || texture_.width() != std::max(1, width() - 2 * kBorder) ||
        texture_.height() != std::max(1, height() - 2 * kBorder))
        buildTexture();

    QPainter p(this);
    const QRect outer = rect();
    // The darkened background colour fills the whole rectangle; the texture then covers all but
    // the frame.
    p.fillRect(outer, backgroundColor_.darker(160));
    const QRect inner = outer.adjusted(kBorder, kBorder, -kBorder, -kBorder);
    p.drawImage(inner.topLeft(), texture_);

    // Taken from the painted inner rectangle, matching what changed() computed from innerWidth().
    const int fill = filledWidth(inner.width());
    if (fill > 0) {
        const QRect bar(inner.left(), inner.top(), fill, inner.height());
        p.fillRect(bar, barColor_);
        // a lighter top half gives the bar some depth
        p.fillRect(QRect(bar.left(), bar.top(), bar.width(), bar.height() / 2),
                   barColor_.lighter(115));
    }
}
