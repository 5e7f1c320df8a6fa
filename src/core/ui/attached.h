#pragma once

#include <QVariant>
#include <QWidget>

// The object of type T that a widget at or above `context` carries under `property` (how the
// root's navigator and message area are found from any widget inside them).
template <typename T> T* findAttached(const QWidget* context, const char* property) {
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        const QVariant value = w->property(property);
        if (value.isValid()) {
            return qobject_cast<T*>(value.value<QObject*>());
        }
    }
    return nullptr;
}

inline void attach(QWidget* host, const char* property, QObject* object) {
    host->setProperty(property, QVariant::fromValue(object));
}
