#pragma once

// Text from outside (names, site titles, server and backend texts, errors) is never markup:
// every label of the program shows its text as plain text, also the labels of screens and
// dialogs made later. Installed once by the root; installing again changes nothing.
namespace PlainText {
void enforceEverywhere();
}
