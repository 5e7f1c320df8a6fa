#pragma once

#include <QCoroTask>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

// Where start-up shows its outcome: the root of the screens or the critical error screen.
using ShowRoot = std::function<void(QWidget*)>;

// The application's entry point: fixes the edition, sets up launch at login for the running
// program, then runs the start-up. The arguments the host passes are not used.
QCoro::Task<void> mainDrovi(QByteArrayList arguments, ShowRoot show);

// The start-up sequence: theme, locale and industry restored (each guarded on its own), the
// signed-in test, the profile and a background refresh when signed in, then the root. Any
// other failure prints its console line and shows the critical start-up error screen.
// `signedInTest`, when given, is that test already under way; its answer (or failure) is taken
// at its step.
QCoro::Task<void> bootstrap(ShowRoot show,
                            std::optional<QCoro::Task<bool>> signedInTest = std::nullopt);

// The background refresh of the profile and the selected site after start; nobody waits
// for it and it never fails towards its caller.
QCoro::Task<void> _fetchProfile();
