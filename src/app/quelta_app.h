#pragma once

#include <QLocale>
#include <QPointer>
#include <QWidget>
#include <memory>

class Navigator;
class QLabel;
class QStackedWidget;
class QTranslator;
class ScaffoldMessenger;

// The root of the screens: the screen stack, the message area, the theme in force and the
// language. Rebuilt (theme and language applied again, the screens kept) whenever the theme
// store, the locale store or the desktop's dark/light setting changes.
class QueltaApp : public QWidget {
    Q_OBJECT
public:
    explicit QueltaApp(bool isLoggedIn, QWidget* parent = nullptr);
    ~QueltaApp() override;

    bool isLoggedIn() const { return _isLoggedIn; }
    Navigator* navigator() const { return _navigator; }
    ScaffoldMessenger* messenger() const { return _messenger; }
    bool isDark() const { return _dark; }
    QLocale language() const { return _language; }

    // Theme change animation.
    static constexpr int themeTransitionMs = 200;

public slots:
    void rebuild();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void applyLanguage();
    void crossFade(const QPixmap& before);

    bool _isLoggedIn;
    bool _dark = false;
    bool _built = false;
    QLocale _language;
    QStackedWidget* _stack;
    Navigator* _navigator;
    ScaffoldMessenger* _messenger;
    std::unique_ptr<QTranslator> _toolkitTexts;
    QPointer<QLabel> _fade;
};
