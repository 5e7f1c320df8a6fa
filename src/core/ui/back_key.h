#pragma once

class QKeyEvent;

// Whether `key` is the platform's back action. Some key schemes (the one Qt uses on Windows)
// count Backspace among the back keys, yet in a text field it edits: while a text field has
// the keyboard focus, only the back keys that edit no text go back.
bool isBackKey(const QKeyEvent* key);
