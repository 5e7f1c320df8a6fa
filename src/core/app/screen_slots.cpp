#include "core/app/screen_slots.h"

#include "core/ui/theme_ext.h"

#include <QLabel>
#include <QVBoxLayout>

// Until the welcome and site list screens exist, plain screens that say which one they stand for.
namespace {
QWidget* placeholder(const QString& objectName, const QString& text) {
    auto* screen = new QWidget;
    screen->setObjectName(objectName);
    auto* layout = new QVBoxLayout(screen);
    auto* label = new QLabel(text, screen);
    label->setAlignment(Qt::AlignCenter);
    QFont font = ThemeExt::theme(screen).textFont(20, QFont::Medium);
    label->setFont(font);
    layout->addWidget(label);
    return screen;
}
} // namespace

QWidget* makeWelcomePage() {
    return placeholder(QStringLiteral("welcomePage"), QStringLiteral("Welcome screen"));
}

QWidget* makeSiteListPage() {
    return placeholder(QStringLiteral("signedInHome"), QStringLiteral("Signed-in home"));
}
