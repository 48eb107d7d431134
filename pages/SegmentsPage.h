#pragma once

#include "ConfigPage.h"

#include <QLineEdit>
#include <array>
#include <functional>

class QLabel;
class QPushButton;

// A band limit field: the operator cannot type into it; a click, Enter or Space opens the
// entry dialog instead.
class SegmentField : public QLineEdit {
    Q_OBJECT
public:
    SegmentField(int band, QWidget* parent);
    int band() const { return band_; }
    std::function<void()> onOpen;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    int band_;
    bool pressed_ = false;
};

// Upper frequency limit of each band; a band's lower limit is the next lower band's upper one.
class SegmentsPage : public ConfigPage {
    Q_OBJECT
public:
    explicit SegmentsPage(PageHost& host, QWidget* parent = nullptr);

    // Load: asks the controller for all twelve limits (also a link-up load).
    void btnLoadSegmentsClick();

private:
    void btnDefaultSegmentsClick();
    // Asks for band `band`'s limit (shared by all twelve fields; the design names it after
    // the first, ed160).
    void ed160Click(int band);
    void ApplySegmentLimit(const tq6::TNetPacket& packet);

    QLabel* Label32;
    QLabel* Label33;
    // Index = band - 1: ed160 ... ed6.
    std::array<SegmentField*, 12> SegmentEdits{};
    QPushButton* btnDefaultSegments;
    QPushButton* btnLoadSegments;
};
