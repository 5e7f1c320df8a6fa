// Paints the sign-in screens' two pictures: the welcome background (a dusk sky over a
// skyline of lit windows) and the product logo (a ring with a tail, on transparency).
// Build and run once; the results are committed under src/auth/screens/assets/images/:
//   g++ -std=c++20 -fPIC make_auth_assets.cpp $(pkg-config --cflags --libs Qt6Gui) -o make_assets
//   QT_QPA_PLATFORM=offscreen ./make_assets ../../src/auth/screens/assets/images
#include "quelta_logo.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>

static QImage background() {
    QImage image(1600, 1000, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 1000);
    sky.setColorAt(0.0, QColor(0x1B, 0x26, 0x4F));
    sky.setColorAt(0.45, QColor(0x6C, 0x4A, 0x8E));
    sky.setColorAt(0.75, QColor(0xE0, 0x7A, 0x5F));
    sky.setColorAt(1.0, QColor(0xF2, 0xB1, 0x6B));
    p.fillRect(image.rect(), sky);
    const auto glow = [&](QPointF centre, double radius, QColor colour) {
        QRadialGradient g(centre, radius);
        g.setColorAt(0, colour);
        colour.setAlpha(0);
        g.setColorAt(1, colour);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(centre, radius, radius);
    };
    glow({1150, 720}, 420, QColor(255, 200, 120, 150));
    glow({300, 250}, 380, QColor(120, 170, 255, 90));
    QRandomGenerator random(20261215);
    for (int layer = 0; layer < 2; ++layer) {
        const QColor body = layer == 0 ? QColor(0x3A, 0x2E, 0x55) : QColor(0x1A, 0x16, 0x2A);
        int x = -20;
        while (x < 1600) {
            const int w = 60 + random.bounded(110);
            const int h = (layer == 0 ? 180 : 90) + random.bounded(layer == 0 ? 260 : 300);
            const QRect block(x, 1000 - h, w, h);
            p.fillRect(block, body);
            for (int wy = block.top() + 14; wy < 990; wy += 22) {
                for (int wx = block.left() + 10; wx < block.right() - 12; wx += 18) {
                    if (random.bounded(100) < (layer == 0 ? 18 : 35)) {
                        p.fillRect(wx, wy, 8, 11, QColor(255, 214, 140, 120 + layer * 80));
                    }
                }
            }
            x += w + random.bounded(14);
        }
    }
    return image;
}

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const bool ok = background().save(dir + "/welcome_background.jpg", "JPG", 88) &&
                    queltaLogo(512).save(dir + "/quelta_logo.png", "PNG");
    return ok ? 0 : 1;
}
