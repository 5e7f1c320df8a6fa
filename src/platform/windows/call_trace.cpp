/*
 * Numbers the frames from #0, the innermost, leaves out callTrace's own frame, and joins them into
 * one text with a line per frame.
 */
#include "platform/call_trace.h"

#include "platform/win32/call_frames.h"

#include <QStringList>

QString callTrace() {
    QStringList lines;
    int index = 0;
    for (const std::string& frame : Win32::callFrames(1)) { // past this function
        lines.append(QStringLiteral("#%1 %2").arg(index++).arg(QString::fromStdString(frame)));
    }
    return lines.join(QLatin1Char('\n'));
}
