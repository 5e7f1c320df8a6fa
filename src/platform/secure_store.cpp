/*
 * Counts a store's waiting calls, so askingChanged fires only when that count leaves zero or
 * returns to it.
 */
#include "platform/secure_store.h"

SecureStore::Asking::Asking(SecureStore* store) : _store(store) {
    if (++_store->_asking == 1) {
        emit _store->askingChanged(true);
    }
}

SecureStore::Asking::~Asking() {
    if (_store && --_store->_asking == 0) {
        emit _store->askingChanged(false);
    }
}
