#pragma once

#include <QProxyStyle>

// The program's widget style: the platform's own, except that keyboard focus on a button is
// drawn as an outline in the button's own shape (the corner radius its style sheet gives; an
// icon button is round) in the colours of the theme in force.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Makes it the application's style, once.
    static void install();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

    // The radius of the corners that `button` is drawn with.
    static qreal cornerRadius(const QWidget* button);
};
