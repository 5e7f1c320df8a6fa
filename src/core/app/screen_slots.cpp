#include "core/app/screen_slots.h"

#include "auth/screens/welcome_page.h"

#include "core/ui/theme_ext.h"

#include <QLabel>
#include <QVBoxLayout>

// Until the site list screen exists, a plain screen that says which one it stands for.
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
    return new WelcomePage;
}

QWidget* makeSiteListPage() {
    return placeholder(QStringLiteral("signedInHome"), QStringLiteral("Signed-in home"));
}
