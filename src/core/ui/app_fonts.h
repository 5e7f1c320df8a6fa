#pragma once

#include <QFont>
#include <QString>

// The program's fonts, embedded as resources: Outfit for the interface, Fira Code for code,
// credentials and the file editor, and the toolkit's standard icon font (Material Icons).
namespace AppFonts {
// Registers every embedded font; gives false when one of them could not be loaded.
bool load();

// Each family is registered on its first use, once.
QString textFamily();
QString codeFamily();
QString iconFamily();
} // namespace AppFonts
