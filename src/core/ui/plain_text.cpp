/*
 * Installs one application-wide event filter that sets each label to plain text when it is
 * polished, so labels made later are covered too.
 */
#include "core/ui/plain_text.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>

namespace {
// Every widget is polished once before it is first shown.
class PlainLabels : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            if (auto* label = qobject_cast<QLabel*>(watched)) {
                label->setTextFormat(Qt::PlainText);
            }
        }
        return false;
    }
};
} // namespace

void PlainText::enforceEverywhere() {
    // Static, so later calls reuse the filter; the QPointer clears if the application deletes it.
    static QPointer<PlainLabels> filter;
    if (!filter) {
        filter = new PlainLabels(qApp);
        qApp->installEventFilter(filter);
    }
}
