#include "NamesPage.h"

NamesPage::NamesPage(PageHost& host, QWidget* parent)
    : ConfigPage(host, "shAntennas", "gbNames", "Antenna/Macro Names", parent) {}

void NamesPage::btnLoadNamesClick() {
    host_.SendToDevice(tq6::Msg::AntennaNameRequest, {0});
}

void NamesPage::ApplyAntennaName(const tq6::TNetPacket&) {}
