#include "SegmentsPage.h"

SegmentsPage::SegmentsPage(PageHost& host, QWidget* parent)
    : ConfigPage(host, "TabSheet2", "gbSegments", "Band Segments", parent) {}

void SegmentsPage::btnLoadSegmentsClick() {
    host_.SendToDevice(tq6::Msg::SegmentLimitRequest, {0});
}

void SegmentsPage::ApplySegmentLimit(const tq6::TNetPacket&) {}
