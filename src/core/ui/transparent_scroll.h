#pragma once

class QScrollArea;
class QWidget;

// A vertical scroll area around `content`, without frame or background of its own.
QScrollArea* transparentScroll(QWidget* content);
