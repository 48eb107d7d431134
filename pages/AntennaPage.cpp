#include "AntennaPage.h"

AntennaPage::AntennaPage(PageHost& host, QWidget* parent)
    : ConfigPage(host, "shNames", "gbAntennas", "Default Antennas", parent) {}

void AntennaPage::btnAntennaLoadClick() {
    host_.SendToDevice(tq6::Msg::AntennaTableRequest, {});
}

void AntennaPage::ApplyAntennaTable(const tq6::TNetPacket&) {}
