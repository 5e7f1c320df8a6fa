/*
 * Shows the label only while follow(true) is in effect and the registry's secure store reports
 * asking(), re-checking on each askingChanged signal. follow(false) drops the subscription and
 * hides it.
 */
#include "auth/screens/keyring_asking_line.h"

#include "core/registry.h"
#include "platform/secure_store.h"

KeyringAskingLine::KeyringAskingLine(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("keyringAskingLine"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignHCenter);
    setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.85);"));
    hide();
}

void KeyringAskingLine::follow(bool busy) {
    if (busy && !_store) {
        _store = &Registry::instance().secureStore();
        _watch = connect(_store, &SecureStore::askingChanged, this, &KeyringAskingLine::refresh);
    } else if (!busy && _store) {
        disconnect(_watch);
        _store = nullptr;
    }
    refresh();
}

void KeyringAskingLine::refresh() {
    // _store is a QPointer, so the line also hides if the store is destroyed.
    setVisible(_store && _store->asking());
}
