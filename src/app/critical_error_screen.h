#pragma once

#include <QWidget>

// What start-up shows instead of the root when it fails: a bare screen in the toolkit's
// default light look, outside the theme, the translations and the screen stack, with
// "Critical Startup Error:" and the error's text. Nothing on it can be operated.
class CriticalStartupErrorScreen : public QWidget {
    Q_OBJECT
public:
    explicit CriticalStartupErrorScreen(const QString& error, QWidget* parent = nullptr);
    QString text() const;

private:
    class QLabel* _label;
};
