#pragma once

#include <QStringView>

// Whether `text` can stand as one value on one line of another program's file (rclone's
// configuration): it holds no line break and no other control character, so that it can never
// begin a line of its own.
bool isLineSafe(QStringView text);
