/*
 * Builds a fixed screen for a failed start-up. It has its own light palette and one centred,
 * wrapped label that shows the prefix and the error. `text()` gives back the label's whole text,
 * prefix included.
 */
#include "app/critical_error_screen.h"

#include <QFontDatabase>
#include <QLabel>
#include <QVBoxLayout>

CriticalStartupErrorScreen::CriticalStartupErrorScreen(const QString& error, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("criticalStartupError"));
    // The toolkit's default light look, whatever the program's theme.
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xFA, 0xFA, 0xFA));
    p.setColor(QPalette::WindowText, QColor(0xF4, 0x43, 0x36));
    setPalette(p);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    _label = new QLabel(QStringLiteral("Critical Startup Error:\n") + error, this);
    // With plain text, any markup in the error is shown literally.
    _label->setTextFormat(Qt::PlainText);
    _label->setAlignment(Qt::AlignCenter);
    _label->setWordWrap(true);
    // The label gets the same palette, so the red text sits on the light background.
    _label->setPalette(p);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(16);
    _label->setFont(font);
    layout->addWidget(_label);
}

QString CriticalStartupErrorScreen::text() const {
    return _label->text();
}
