#include "RelayPage.h"

RelayPage::RelayPage(PageHost& host, QWidget* parent)
    : ConfigPage(host, "shRelays", "gbRelays", "KZ-7 Relay Configuration", parent) {}

void RelayPage::btnLoadRelaysClick() {
    host_.SendToDevice(tq6::Msg::RelayTableRequest, {1});
}

void RelayPage::ApplyRelayTable(const tq6::TNetPacket&) {}
