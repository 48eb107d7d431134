#pragma once

#include "PageHost.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>
#include <QWidget>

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
