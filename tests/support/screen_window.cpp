/*
 * Builds a main window laid out as the app root lays it out, so single workspace screens can be
 * tested alone: a central widget holds a screen stack driven by a Navigator, with a
 * ScaffoldMessenger on the same root. The constructor applies the chosen theme and waits for the
 * window to be exposed, and the destructor puts back the light edition theme. The other methods
 * read the current snack, save a screenshot, and find the visible dialog and one of its buttons.
 */
#include "support/screen_window.h"

#include "core/ui/app_fonts.h"
#include "core/ui/dialogs.h"
#include "core/ui/navigator.h"
#include "core/ui/quelta_theme.h"
#include "core/ui/snack.h"
#include "core/ui/theme_ext.h"

#include <QDir>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

// The theme goes through the AppTheme singleton, so it stays in force for the whole process until
// the destructor resets it.
ScreenWindow::ScreenWindow(bool dark, QSize size) {
    AppFonts::load();
    AppTheme::instance().apply(
        dark ? QueltaTheme::dark()
             : QueltaTheme::light(QueltaTheme::editionPrimary, QueltaTheme::editionSecondary));
    // As the app root holds them: the messages on the screens' own layer, beneath the dialogs
    // that open over the whole window.
    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    _stack = new QStackedWidget(root);
    layout->addWidget(_stack);
    _window.setCentralWidget(root);
    _navigator = new Navigator(_stack);
    _messenger = new ScaffoldMessenger(root);
    _window.resize(size);
    _window.show();
    // If the window is not exposed, only a warning is logged; construction still completes and the
    // test goes on.
    if (!QTest::qWaitForWindowExposed(&_window)) {
        qWarning("The test window was not exposed");
    }
}

// This resets to the light edition theme, not to the theme that was active before construction.
ScreenWindow::~ScreenWindow() {
    AppTheme::instance().apply(
        QueltaTheme::light(QueltaTheme::editionPrimary, QueltaTheme::editionSecondary));
}

void ScreenWindow::show(QWidget* screen) {
    _navigator->push(screen);
    // The one-millisecond wait lets pending events run, so the pushed screen is shown before the
    // test looks at it.
    QTest::qWait(1);
}

QString ScreenWindow::snack() const {
    SnackBar* current = _messenger->current();
    return current ? current->message() : QString();
}

QColor ScreenWindow::snackBackground() const {
    SnackBar* current = _messenger->current();
    return current ? current->background() : QColor();
}

// When QUELTA_TEST_ARTIFACTS is unset, nothing is saved and true is returned, so a caller's check
// still passes. With it set to /tmp/a, "x.png" is saved as /tmp/a/x.png.
bool ScreenWindow::saveShot(const QString& name) {
    const QString dir = qEnvironmentVariable("QUELTA_TEST_ARTIFACTS");
    if (dir.isEmpty()) {
        return true;
    }
    QDir().mkpath(dir);
    return _window.grab().save(QDir(dir).filePath(name));
}

// Returns the first visible AppDialog child in findChildren order; if two are visible, the earlier
// one wins.
AppDialog* ScreenWindow::dialog() const {
    for (AppDialog* dialog : _window.findChildren<AppDialog*>()) {
        if (dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// The text must match exactly, accelerator marks included; with no match the result is null.
QPushButton* ScreenWindow::action(AppDialog* dialog, const QString& text) {
    for (QPushButton* action : dialog->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}
