// Writes the program's icon: one .ico file holding the logo at 16, 24, 32, 48, 64, 128 and
// 256 pixels square, 32 bits per pixel (bitmaps with an alpha channel, the 256 one as PNG).
// Build and run once; the result is committed as host/assets/quelta-drovi.ico:
//   g++ -std=c++20 -fPIC make_program_icon.cpp $(pkg-config --cflags --libs Qt6Gui) -o make_icon
//   QT_QPA_PLATFORM=offscreen ./make_icon ../../host/assets/quelta-drovi.ico
#include "quelta_logo.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QtEndian>

namespace {
void put16(QByteArray& out, quint16 value) {
    const quint16 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), 2);
}

void put32(QByteArray& out, quint32 value) {
    const quint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), 4);
}

// An icon bitmap: the header with the doubled height, the BGRA rows bottom up, then the
// 1-bit mask (set where the pixel is fully transparent).
QByteArray bitmapEntry(const QImage& logo) {
    const QImage image = logo.convertToFormat(QImage::Format_ARGB32);
    const int side = image.width();
    const int maskStride = ((side + 31) / 32) * 4;
    QByteArray out;
    put32(out, 40);
    put32(out, side);
    put32(out, side * 2);
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);
    put32(out, side * side * 4 + maskStride * side);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (int y = side - 1; y >= 0; --y) {
        for (int x = 0; x < side; ++x) {
            const QRgb pixel = image.pixel(x, y);
            out.append(char(qBlue(pixel))).append(char(qGreen(pixel)));
            out.append(char(qRed(pixel))).append(char(qAlpha(pixel)));
        }
    }
    for (int y = side - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < side; ++x) {
            if (qAlpha(image.pixel(x, y)) == 0) {
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
            }
        }
        out.append(row);
    }
    return out;
}

QByteArray pngEntry(const QImage& logo) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    logo.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG");
    return out;
}
} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        return 2;
    }
    const int sides[] = {16, 24, 32, 48, 64, 128, 256};
    QList<QByteArray> images;
    for (const int side : sides) {
        const QImage logo = queltaLogo(side);
        images.append(side == 256 ? pngEntry(logo) : bitmapEntry(logo));
    }
    QByteArray file;
    put16(file, 0);
    put16(file, 1);
    put16(file, quint16(images.size()));
    quint32 offset = 6 + 16 * quint32(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        file.append(char(sides[i] == 256 ? 0 : sides[i]))
            .append(char(sides[i] == 256 ? 0 : sides[i]));
        file.append('\0').append('\0');
        put16(file, 1);
        put16(file, 32);
        put32(file, quint32(images[i].size()));
        put32(file, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray& image : images) {
        file.append(image);
    }
    QFile out(QString::fromLocal8Bit(argv[1]));
    return out.open(QIODevice::WriteOnly) && out.write(file) == file.size() ? 0 : 1;
}
