#pragma once

#include <QMainWindow>
#include <QPushButton>
#include <QString>

class AppDialog;
class Navigator;
class QStackedWidget;
class ScaffoldMessenger;

// A window as the root sets it up for the workspace screens: a screen stack, a message area
// and the light or dark theme in force. The theme is put back to light when it closes.
class ScreenWindow {
public:
    explicit ScreenWindow(bool dark = false, QSize size = {900, 760});
    ~ScreenWindow();

    QMainWindow& window() { return _window; }
    Navigator* navigator() const { return _navigator; }
    ScaffoldMessenger* messenger() const { return _messenger; }

    // Pushes `screen` and waits until the window shows it.
    void show(QWidget* screen);
    // The text of the visible transient message, or an empty text.
    QString snack() const;
    QColor snackBackground() const;
    // Saves a picture of the window into the test artefacts folder, when one is set.
    bool saveShot(const QString& name);

    // The dialog open over the window, or none; one of its actions by its text.
    AppDialog* dialog() const;
    static QPushButton* action(AppDialog* dialog, const QString& text);

private:
    QMainWindow _window;
    QStackedWidget* _stack;
    Navigator* _navigator;
    ScaffoldMessenger* _messenger;
};
