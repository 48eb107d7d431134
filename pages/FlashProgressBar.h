#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

// A flat progress bar on a dark, finely textured background.
//
// Setting the value never paints: it schedules an update, and only when the filled width in
// pixels actually changes, so a caller may set it once per byte of a 64 KiB verification.
// The value is kept within [minimum, maximum].
class FlashProgressBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(int value READ value WRITE setValue)
    Q_PROPERTY(QColor barColor READ barColor WRITE setBarColor)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)

public:
    explicit FlashProgressBar(QWidget* parent = nullptr);

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    int value() const { return value_; }
    QColor barColor() const { return barColor_; }
    QColor backgroundColor() const { return backgroundColor_; }
    // The texture: every background pixel takes the background colour scaled by a random
    // intensity between these two (out of the maximum), once per widget size.
    int randomizeMinIntensity() const { return randomizeMin_; }
    int randomizeMaxIntensity() const { return randomizeMax_; }

    void setMinimum(int minimum);
    void setMaximum(int maximum);
    void setRange(int minimum, int maximum);
    void setValue(int value);
    void setBarColor(const QColor& color);
    void setBackgroundColor(const QColor& color);
    void setRandomizeIntensity(int minIntensity, int maxIntensity);

    // "45%", for assistive technology.
    QString valueText() const;
    // Filled part of a bar whose inner width is `innerWidth` pixels.
    int filledWidth(int innerWidth) const;
    // How often the widget actually painted; lets tests and benchmarks check that values do
    // not paint one by one.
    quint64 paintCount() const { return paintCount_; }
    // How often the background texture was generated: once per size and colour.
    quint64 textureBuilds() const { return textureBuilds_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void changed();
    void buildTexture();
    int innerWidth() const;

    int minimum_ = 0;
    int maximum_ = 100;
    int value_ = 0;
    QColor barColor_{0x66, 0xA3, 0xE2};
    QColor backgroundColor_{0x2F, 0x2F, 0x2F};
    int randomizeMin_ = 4000;
    int randomizeMax_ = 5000;

    QImage texture_; // cached per size and colour
    int shownFill_ = -1;
    int shownPercent_ = -1;
    quint64 paintCount_ = 0;
    quint64 textureBuilds_ = 0;
};
