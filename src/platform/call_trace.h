#pragma once

#include <QString>

// The current call stack as text, one frame a line (the "stack trace" of start-up failures).
QString callTrace();
