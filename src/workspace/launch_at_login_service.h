#pragma once

#include <QCoroTask>
#include <optional>

// The program's launch at login, through the platform's facility.
class LaunchAtLoginService {
public:
    // Whether the program opens at login; none when the facility cannot tell.
    static QCoro::Task<std::optional<bool>> isEnabled();
    // Turns the launch at login on or off; fails with the facility's error.
    static QCoro::Task<void> setEnabled(bool on);
};
