#pragma once

#include "PageHost.h"

#include <QGroupBox>
#include <QWidget>

// One tab sheet of the main window: a titled group box that holds the page's controls.
class ConfigPage : public QWidget {
    Q_OBJECT
public:
    ConfigPage(PageHost& host, const QString& sheetName, const QString& groupName,
               const QString& groupCaption, QWidget* parent = nullptr);

    QGroupBox* group() const { return group_; }

protected:
    PageHost& host_;

private:
    QGroupBox* group_;
};
