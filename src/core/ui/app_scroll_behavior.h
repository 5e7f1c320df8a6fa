#pragma once

// Lists and pages can be dragged to scroll with the mouse, a touch screen or a trackpad (no
// other kind of pointer), also where the drag starts on a card or a button inside them; a drag
// that scrolls clicks nothing. Text areas keep their drags for selecting text. Installed once
// for the whole program by the root; installing again changes nothing.
namespace AppScrollBehavior {
void install();
}
