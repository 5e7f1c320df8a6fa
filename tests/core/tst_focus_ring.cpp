// Keyboard focus on a button is drawn as an outline in the button's own shape, in both themes:
// every pixel that the focus changes lies inside the button's rounded outline, the outline
// runs along each of its edges and round each corner, and it stands out from what it covers.
#include "core/models/page.h"
#include "core/ui/app_button.h"
#include "core/ui/app_style.h"
#include "core/ui/dialogs.h"
#include "support/fake_backend.h"
#include "support/fake_drovi_api.h"
#include "support/screen_window.h"
#include "support/test_env.h"
#include "workspace/screens/drovi_dashboard_page.h"
#include "workspace/screens/mounted_site_sheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QTest>
#include <cmath>

namespace {

// Linearises each channel, using the straight segment below 0.03928, and weights green the most,
// so white gives 1 and black gives 0.
double luminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a) + 0.05;
    const double lb = luminance(b) + 0.05;
    return std::max(la, lb) / std::min(la, lb);
}

// A screen holding the buttons of one kind, as the program builds them.
QWidget* screenWith(const QString& kind) {
    // The dashboard is already a full screen, so it is returned as is instead of being put in a
    // row.
    if (kind == QLatin1String("dashboard")) {
        return new DroviDashboardPage(0);
    }
    auto* screen = new QWidget;
    auto* row = new QHBoxLayout(screen);
    if (kind == QLatin1String("sheet")) {
        Page page;
        page.id = QStringLiteral("1");
        page.title = QStringLiteral("Bottega");
        // The lambda returns each key unchanged as its text.
        row->addWidget(new MountedSiteSheet(page, [](const QString& key) { return key; }, {}));
    } else {
        // The name is set here so that findChild can find this button by cancel.
        auto* cancel = AppButton::text(QStringLiteral("Cancel"), QColor(0x1A, 0x1A, 0x2E));
        cancel->setObjectName(QStringLiteral("cancel"));
        row->addWidget(cancel, 0, Qt::AlignCenter);
        row->addWidget(adaptiveDialogAction(QStringLiteral("Cancel"), [] {}), 0, Qt::AlignCenter);
    }
    return screen;
}

} // namespace

class TestFocusRing : public QObject {
    Q_OBJECT

private slots:
    void focusFollowsTheButtonsShape_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("button");
        const struct {
            const char* name;
            const char* kind;
            const char* button;
        } rows[] = {
            {"the copy-prompt button", "sheet", "copyAgentPrompt"},
            {"the explore button", "sheet", "exploreInApp"},
            {"a text Cancel", "kit", "cancel"},
            {"a dialog's Cancel", "kit", "dialogAction"},
            {"the swap icon", "dashboard", "switchSiteButton"},
            {"the add button", "dashboard", "addButton"},
        };
        for (const auto& row : rows) {
            for (const bool dark : {false, true}) {
                // Each button gets a light row and a dark row, so both themes are checked.
                QTest::addRow("%s, %s", row.name, dark ? "dark" : "light")
                    << dark << QString::fromLatin1(row.kind) << QString::fromLatin1(row.button);
            }
        }
    }

    void focusFollowsTheButtonsShape() {
        QFETCH(bool, dark);
        QFETCH(QString, kind);
        QFETCH(QString, button);
        TestEnv env;
        FakeBackend backend;
        backend.useAsHosts();
        FakeDroviApi api(backend);
        ScreenWindow window(dark, QSize(700, 600));
        QWidget* screen = screenWith(kind);
        window.show(screen);
        // The window must be active for key clicks to move the focus.
        QApplication::setActiveWindow(&window.window());
        QVERIFY(QTest::qWaitForWindowActive(&window.window()));
        auto* target = screen->findChild<QAbstractButton*>(button);
        QVERIFY2(target, qPrintable(button));
        QTRY_VERIFY(target->isVisible());
        QTest::qWait(50);
        // The plain image is grabbed with no focus on the button, so any pixel that differs later
        // comes from the focus drawing.
        target->clearFocus();
        const QImage plain = target->grab().toImage();

        // Tab moves the focus until it lands on the button, as the user does it.
        for (int i = 0; i < 60 && !target->hasFocus(); ++i) {
            // The key goes to whichever widget holds focus, or to the window when none does. The
            // 60 presses bound the search, so a button that Tab never reaches fails the check
            // instead of looping.
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused ? focused : &window.window(), Qt::Key_Tab);
        }
        QVERIFY(target->hasFocus());
        const QImage focused = target->grab().toImage();
        QCOMPARE(focused.size(), plain.size());

        // Grabs are in device pixels. Positions are divided by the ratio so they can be compared
        // with the radius in logical units: at ratio 2, pixel 3 maps to 1.75.
        const qreal ratio = focused.devicePixelRatio();
        const QSizeF size = QSizeF(focused.size()) / ratio;
        const qreal radius = AppStyle::cornerRadius(target);
        QVERIFY(radius >= 4);
        QList<QPointF> changed;
        // Starts at 1, the lowest possible ratio, so it stays 1 only if no changed pixel contrasts
        // with what it covered.
        double strongest = 1;
        for (int y = 0; y < focused.height(); ++y) {
            for (int x = 0; x < focused.width(); ++x) {
                if (focused.pixel(x, y) != plain.pixel(x, y)) {
                    changed.append(QPointF(x + 0.5, y + 0.5) / ratio);
                    strongest = std::max(
                        strongest, contrast(focused.pixelColor(x, y), plain.pixelColor(x, y)));
                }
            }
        }
        QVERIFY2(!changed.isEmpty(), "the focus is not drawn");
        // The strongest single change must reach 3:1 against what was there before.
        QVERIFY2(strongest >= 3, qPrintable(QString::number(strongest)));

        // Nothing outside the rounded outline: the corners of a square are left as they were.
        const auto outside = [&](const QPointF& p) {
            // Clamping finds the nearest point of the inner rectangle inset by the radius. A pixel
            // farther than radius + 1 from that point lies beyond the rounded outline. With width
            // 100, height 40 and radius 8, the point (0.5, 0.5) clamps to (8, 8) at a distance of
            // 10.6 > 9, so it is outside.
            const qreal cx = std::clamp(p.x(), radius, size.width() - radius);
            const qreal cy = std::clamp(p.y(), radius, size.height() - radius);
            return std::hypot(p.x() - cx, p.y() - cy) > radius + 1.0;
        };
        for (const QPointF& p : changed) {
            QVERIFY2(!outside(p), qPrintable(QStringLiteral("(%1, %2) outside radius %3 of %4x%5")
                                                 .arg(p.x())
                                                 .arg(p.y())
                                                 .arg(radius)
                                                 .arg(size.width())
                                                 .arg(size.height())));
        }
        // Along each edge and round each corner, at the button's border.
        const auto drawnNear = [&](const QPointF& at, qreal within) {
            return std::any_of(changed.begin(), changed.end(), [&](const QPointF& p) {
                return std::hypot(p.x() - at.x(), p.y() - at.y()) <= within;
            });
        };
        const qreal w = size.width();
        const qreal h = size.height();
        // Each corner mark lies at 45 degrees on an arc of radius - 1 about the corner's centre.
        // With radius 8, d is about 4.95, and the top left mark falls at (3.05, 3.05).
        const qreal d = (radius - 1) / std::sqrt(2.0);
        // The edge marks sit one unit in from the border, at the middle of each side.
        const QList<std::pair<const char*, QPointF>> marks = {
            {"top", {w / 2, 1}},
            {"bottom", {w / 2, h - 1}},
            {"left", {1, h / 2}},
            {"right", {w - 1, h / 2}},
            {"top left corner", {radius - d, radius - d}},
            {"top right corner", {w - radius + d, radius - d}},
            {"bottom left corner", {radius - d, h - radius + d}},
            {"bottom right corner", {w - radius + d, h - radius + d}},
        };
        for (const auto& [name, at] : marks) {
            // Each mark must have a changed pixel within 1.5 units, so a ring missing a side or a
            // corner fails under that mark's name.
            QVERIFY2(drawnNear(at, 1.5), name);
        }
    }
};

QTEST_MAIN(TestFocusRing)
#include "tst_focus_ring.moc"
