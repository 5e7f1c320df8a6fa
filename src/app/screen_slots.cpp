/*
 * Each maker gives a new screen, and preparing decodes the welcome pictures ahead of time.
 */
#include "app/screen_slots.h"

#include "auth/screens/auth_widgets.h"
#include "auth/screens/welcome_page.h"

#include "workspace/screens/drovi_drive_connect_page.h"

QWidget* makeWelcomePage() {
    return new WelcomePage;
}

void prepareWelcomePage() {
    AuthWidgets::preparePictures();
}

QWidget* makeSiteListPage() {
    return new DroviDriveConnectPage;
}
