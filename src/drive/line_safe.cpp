/*
 * Rejects any character in the control, line-separator or paragraph-separator categories; empty
 * text passes.
 */
#include "drive/line_safe.h"

bool isLineSafe(QStringView text) {
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph) {
            return false;
        }
    }
    return true;
}
