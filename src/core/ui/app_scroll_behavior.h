#pragma once

class QAbstractScrollArea;

// Lists and pages can be dragged with the mouse to scroll (touch and trackpad scrolling reach
// the area as the toolkit's own scroll events and work anyway).
namespace AppScrollBehavior {
void apply(QAbstractScrollArea* area);
}
