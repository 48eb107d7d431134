#pragma once

#include "PageHost.h"
#include "Tables.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>
#include <QWidget>

// The name of band 1 to 12 ("160M" ... "6M") for log lines, prompts and accessible names.
inline QString BandName(int band) {
    const auto name = tq6::BandNames[static_cast<std::size_t>(band - 1)];
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// Band 1 to 12 in metres ("160" ... "6"), as the pages label bands and name their controls.
inline QString BandMetresText(int band) {
    const auto metres = tq6::BandMetres[static_cast<std::size_t>(band - 1)];
    return QString::fromLatin1(metres.data(), static_cast<qsizetype>(metres.size()));
}

// DefaultsRestored names its section in the first payload byte; each page takes its own.
inline bool IsSection(const tq6::TNetPacket& packet, tq6::DefaultsSection section) {
    return !packet.Payload.empty() && packet.Payload[0] == static_cast<std::uint8_t>(section);
}

// One tab sheet of the main window: a titled group box that holds the page's controls.
class ConfigPage : public QWidget {
    Q_OBJECT
public:
    ConfigPage(PageHost& host, const QString& sheetName, const QString& groupName,
               const QString& groupCaption, QWidget* parent = nullptr);

    QGroupBox* group() const { return group_; }

protected:
    // The group box's own layout: fields above, buttons below.
    QVBoxLayout* makeGroupLayout();
    // Label, field, gap, label, field: two columns of labelled fields that share the width.
    static QGridLayout* makeTwoColumnGrid(int rowSpacing);

    PageHost& host_;

private:
    QGroupBox* group_;
};
