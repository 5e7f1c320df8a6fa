// The product logo (a ring with a tail and a spark), drawn on transparency in a square of
// `side` pixels. Shared by the picture makers of this folder.
#pragma once

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

inline QImage queltaLogo(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side / 512.0, side / 512.0);
    QPainterPath ring;
    ring.addEllipse(QPointF(240, 240), 190, 190);
    ring.addEllipse(QPointF(240, 240), 120, 120);
    ring.setFillRule(Qt::OddEvenFill);
    QPainterPath tail;
    tail.moveTo(300, 330);
    tail.lineTo(470, 480);
    tail.lineTo(410, 500);
    tail.lineTo(262, 372);
    tail.closeSubpath();
    QPainterPath spark;
    spark.moveTo(240, 170);
    spark.cubicTo(252, 222, 258, 228, 310, 240);
    spark.cubicTo(258, 252, 252, 258, 240, 310);
    spark.cubicTo(228, 258, 222, 252, 170, 240);
    spark.cubicTo(222, 228, 228, 222, 240, 170);
    QLinearGradient fill(0, 0, 512, 512);
    fill.setColorAt(0, QColor(0x3E, 0xAB, 0xDF));
    fill.setColorAt(1, QColor(0x1E, 0x5F, 0xA8));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(ring.united(tail));
    p.setBrush(QColor(0xF5, 0xA6, 0x23));
    p.drawPath(spark);
    return image;
}
