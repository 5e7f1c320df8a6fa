#pragma once

#include <QWidget>

class QLabel;

// The screen that the site list opens for the connected drive until the drive browser takes
// its place: it names the connected site and offers to switch to another one.
class ConnectedDrivePage : public QWidget {
    Q_OBJECT
public:
    explicit ConnectedDrivePage(QWidget* parent = nullptr);
    QLabel* siteLabel() const { return _site; }

private:
    void showConnection();

    QLabel* _site;
    QLabel* _address;
};
