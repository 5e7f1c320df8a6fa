/*
 * Turns SVG path data into a QPainterPath in two passes. tokenize splits the text into command
 * letters and numbers. _parseSvgPath walks the tokens, keeping the current point, the start of the
 * subpath and the last cubic control point across segments. Parameter groups repeat under the last
 * command letter, and after the first pair of an M the pairs are read as L. Arcs go through arcTo,
 * which converts the endpoint form to a centre and sweep and emits cubic segments.
 */
#include "auth/screens/svg_path.h"

#include <QList>
#include <QRegularExpression>
#include <QTransform>
#include <cmath>
#include <numbers>
#include <variant>

namespace {

using Token = std::variant<QChar, double>;

QList<Token> tokenize(const QString& data) {
    // Spaces and commas match neither group and are dropped. A sign starts a new number, so "10-5"
    // gives 10 and -5, and "1.5.5" gives 1.5 and .5. Only a lowercase e is read as an exponent.
    static const QRegularExpression pattern(
        QStringLiteral(R"(([MmLlHhVvCcSsAaZz])|(-?\d*\.?\d+(?:e[-+]?\d+)?))"));
    QList<Token> tokens;
    auto it = pattern.globalMatch(data);
    while (it.hasNext()) {
        const auto match = it.next();
        if (match.hasCaptured(1)) {
            tokens.append(match.captured(1).at(0));
        } else {
            tokens.append(match.captured(2).toDouble());
        }
    }
    return tokens;
}

// Gives the count of numbers in one parameter group. Z, letters outside the table and a null QChar
// give 0, so the parser skips their numbers.
int parameterCount(QChar command) {
    switch (command.toUpper().toLatin1()) {
    case 'M':
    case 'L':
        return 2;
    case 'H':
    case 'V':
        return 1;
    case 'C':
        return 6;
    case 'S':
        return 4;
    case 'A':
        return 7;
    default:
        return 0;
    }
}

// An elliptical arc in endpoint form, drawn as cubic segments of at most a quarter turn.
void arcTo(QPainterPath& path, QPointF from, double rx, double ry, double rotationDegrees,
           bool largeArc, bool sweep, QPointF to) {
    // Equal end points draw nothing.
    if (from == to) {
        return;
    }
    rx = std::abs(rx);
    ry = std::abs(ry);
    // A zero radius turns the arc into a straight line to the end point.
    if (rx == 0 || ry == 0) {
        path.lineTo(to);
        return;
    }
    const double phi = rotationDegrees * std::numbers::pi / 180.0;
    const double cosPhi = std::cos(phi);
    const double sinPhi = std::sin(phi);
    // Half the chord, rotated into the ellipse's frame: x1 and y1 are the start point measured
    // from the chord midpoint with the rotation removed.
    const double dx = (from.x() - to.x()) / 2.0;
    const double dy = (from.y() - to.y()) / 2.0;
    const double x1 = cosPhi * dx + sinPhi * dy;
    const double y1 = -sinPhi * dx + cosPhi * dy;
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // A lambda above 1 means the radii are too small to reach both ends. Scaling both by
    // sqrt(lambda) makes them just fit and puts the centre on the chord midpoint.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // As from and to differ, x1 and y1 are not both zero, so the denominator is positive; max(0)
    // keeps rounding from making the root negative. Example: from (0,0) to (10,0) with rx = ry = 5
    // gives x1 = -5, numerator 0, factor 0 and centre (5,0).
    double factor = std::sqrt(std::max(0.0, numerator / denominator));
    // The sign chooses which of the two possible centres is used, from the large-arc and sweep
    // flags.
    if (largeArc == sweep) {
        factor = -factor;
    }
    const double cx1 = factor * rx * y1 / ry;
    const double cy1 = -factor * ry * x1 / rx;
    const double cx = cosPhi * cx1 - sinPhi * cy1 + (from.x() + to.x()) / 2.0;
    const double cy = sinPhi * cx1 + cosPhi * cy1 + (from.y() + to.y()) / 2.0;

    const auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    // Start angle and signed sweep on the ellipse's unit circle. atan2 gives the sweep in (-pi,
    // pi], and the flag test below adds or removes a full turn to match the sweep direction.
    const double theta1 = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    if (!sweep && delta > 0) {
        delta -= 2 * std::numbers::pi;
    } else if (sweep && delta < 0) {
        delta += 2 * std::numbers::pi;
    }

    QTransform toEllipse;
    toEllipse.translate(cx, cy);
    toEllipse.rotateRadians(phi);
    toEllipse.scale(rx, ry);
    // At most a quarter turn per cubic, so a sweep of pi gives 2 segments. The 1e-9 keeps a sweep
    // of exactly pi/2, after rounding, at 1 segment rather than 2.
    const int segments =
        std::max(1, int(std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-9)));
    const double step = delta / segments;
    // Tangent length for approximating a circular arc of angle step with one cubic; for a quarter
    // turn it is about 0.5523.
    const double k = 4.0 / 3.0 * std::tan(step / 4.0);
    double start = theta1;
    for (int i = 0; i < segments; ++i) {
        const double end = start + step;
        const QPointF c1(std::cos(start) - k * std::sin(start),
                         std::sin(start) + k * std::cos(start));
        const QPointF c2(std::cos(end) + k * std::sin(end), std::sin(end) - k * std::cos(end));
        const QPointF e =
            i + 1 == segments ? to : toEllipse.map(QPointF(std::cos(end), std::sin(end)));
        path.cubicTo(toEllipse.map(c1), toEllipse.map(c2), e);
        start = end;
    }
}

} // namespace

QPainterPath ProviderLogos::_parseSvgPath(const QString& data) {
    const QList<Token> tokens = tokenize(data);
    QPainterPath path;
    QChar command;
    QPointF current(0, 0);
    QPointF subpathStart(0, 0);
    QPointF lastControl;
    // Set only after C or S. An S reflects lastControl only when the previous segment was one of
    // these.
    bool lastWasCubic = false;

    const auto isNumber = [&](qsizetype at) {
        return at < tokens.size() && std::holds_alternative<double>(tokens[at]);
    };

    qsizetype i = 0;
    while (i < tokens.size()) {
        if (const QChar* letter = std::get_if<QChar>(&tokens[i])) {
            command = *letter;
            ++i;
            // Z closes the subpath, moves the current point back to its start and ends any
            // reflection. command stays Z, so numbers after it are skipped until a new letter.
            if (command.toUpper() == u'Z') {
                path.closeSubpath();
                current = subpathStart;
                lastWasCubic = false;
            }
            continue;
        }
        const int count = parameterCount(command);
        if (count == 0) {
            // A number before any command, or after Z without a new command: skipped.
            ++i;
            continue;
        }
        bool complete = true;
        for (int n = 0; n < count; ++n) {
            complete = complete && isNumber(i + n);
        }
        if (!complete) {
            // An unfinished parameter group: skip to the next command letter.
            while (isNumber(i)) {
                ++i;
            }
            continue;
        }
        // Sized for A, the longest group at seven numbers.
        double p[7];
        for (int n = 0; n < count; ++n) {
            p[n] = std::get<double>(tokens[i + n]);
        }
        i += count;

        const bool relative = command.isLower();
        // Taken before current moves, so every relative value in the group is measured from the
        // point where the segment starts.
        const QPointF origin = relative ? current : QPointF(0, 0);
        bool cubic = false;
        switch (command.toUpper().toLatin1()) {
        case 'M':
            current = origin + QPointF(p[0], p[1]);
            subpathStart = current;
            path.moveTo(current);
            // Pairs that follow a moveto are lines, in the same relative or absolute mode.
            command = relative ? u'l' : u'L';
            break;
        case 'L':
            current = origin + QPointF(p[0], p[1]);
            path.lineTo(current);
            break;
        case 'H':
            current.setX(relative ? current.x() + p[0] : p[0]);
            path.lineTo(current);
            break;
        case 'V':
            current.setY(relative ? current.y() + p[0] : p[0]);
            path.lineTo(current);
            break;
        case 'C': {
            const QPointF c1 = origin + QPointF(p[0], p[1]);
            const QPointF c2 = origin + QPointF(p[2], p[3]);
            current = origin + QPointF(p[4], p[5]);
            path.cubicTo(c1, c2, current);
            lastControl = c2;
            cubic = true;
            break;
        }
        case 'S': {
            // Reflects the previous second control point about the current point: with current
            // (10,10) and lastControl (8,6), c1 is (12,14).
            const QPointF c1 = lastWasCubic ? 2 * current - lastControl : current;
            const QPointF c2 = origin + QPointF(p[0], p[1]);
            current = origin + QPointF(p[2], p[3]);
            path.cubicTo(c1, c2, current);
            lastControl = c2;
            cubic = true;
            break;
        }
        case 'A': {
            const QPointF end = origin + QPointF(p[5], p[6]);
            // Any nonzero flag is true. current is set to the end point here after the arc, and
            // because cubic stays false, arcs reset lastWasCubic.
            arcTo(path, current, p[0], p[1], p[2], p[3] != 0, p[4] != 0, end);
            current = end;
            break;
        }
        default:
            break;
        }
        lastWasCubic = cubic;
    }
    return path;
}
