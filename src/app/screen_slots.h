#pragma once

class QWidget;

// The first screens that other parts of the program provide. Each maker gives a new screen.
// The sign-in side's welcome screen (signed out) ...
QWidget* makeWelcomePage();
// ... whose pictures can be decoded ahead, on a thread ...
void prepareWelcomePage();
// ... and the workspace side's site list, shown by the signed-in home once the drive
// connection is restored.
QWidget* makeSiteListPage();
