#pragma once

#include "ConfigPage.h"

class SegmentsPage : public ConfigPage {
    Q_OBJECT
public:
    explicit SegmentsPage(PageHost& host, QWidget* parent = nullptr);

    void btnLoadSegmentsClick();
    void ApplySegmentLimit(const tq6::TNetPacket& packet);
};
