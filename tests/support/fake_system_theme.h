#pragma once

#include "platform/system_theme.h"

// The desktop's dark/light setting, switched by the test.
class FakeSystemTheme : public SystemTheme {
public:
    bool dark = false;
    bool prefersDark() const override { return dark; }
    void set(bool value) {
        dark = value;
        emit changed();
    }
};
