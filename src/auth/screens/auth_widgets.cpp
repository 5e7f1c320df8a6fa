/*
 * Builds the shared parts of the sign-in screens: the logo and blurred-background pictures, input
 * rows, filled buttons with their spinner, the close bar and the social sign-in flow. Both
 * pictures are decoded at most once, on a separate thread, into a static shared_future.
 * preparePictures only starts that work. logo() and BlurredBackground block on the result, so a
 * screen built before decoding finishes waits for it. loginSocial awaits the provider attempt from
 * signInWith and touches the screen afterwards only if the screen's guard still holds.
 */
#include "auth/screens/auth_widgets.h"

#include "auth/social_auth_service.h"
#include "core/console.h"
#include "core/flavor_config.h"
#include "core/ui/icons.h"
#include "core/ui/navigator.h"
#include "core/ui/snack.h"
#include "core/ui/spinner.h"

#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <cmath>
#include <future>

// The pictures live in this static library's resources, which the linker keeps only when
// something refers to them.
static void loadAuthAssets() {
    // The static initialiser runs once per process, so the resources are registered once however
    // often this is called. The function sits outside the anonymous namespace because Qt's
    // Q_INIT_RESOURCE cannot be used inside a namespace.
    static const bool loaded = [] {
        Q_INIT_RESOURCE(auth_assets);
        return true;
    }();
    Q_UNUSED(loaded);
}

namespace {
// The logo as a white silhouette at its own size, and the background blurred.
struct Pictures {
    QImage logo;
    QImage blurred;
};

Pictures decodePictures() {
    Pictures pictures;
    // The formats are known: a reader left to guess asks every image plugin first, loading
    // them all.
    QImageReader logo(QStringLiteral(":/assets/images/quelta_logo.png"), "png");
    logo.setAutoDetectImageFormat(false);
    // Premultiplied ARGB is a format QPainter can paint into directly, which the white fill below
    // needs.
    pictures.logo = logo.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        // Keep the shape (alpha), paint it white.
        QPainter painter(&pictures.logo);
        // SourceIn gives each pixel the fill colour times its own alpha, so transparent areas stay
        // transparent and the shape turns white.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pictures.logo.rect(), Qt::white);
    }
    // Scaling far down and back up smoothly blurs the picture. It is decoded straight at the
    // small size, which spares most of the decoding.
    QImageReader reader(QStringLiteral(":/assets/images/welcome_background.jpg"), "jpeg");
    reader.setAutoDetectImageFormat(false);
    // Example: a 1920×1080 picture is decoded at 80×45, and scaling it back up four times gives
    // 320×180.
    reader.setScaledSize(reader.size() / 24);
    const QImage small = reader.read();
    pictures.blurred =
        small.scaled(small.size() * 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return pictures;
}

// Decoded once, on a thread of its own from the first call.
const std::shared_future<Pictures>& decoding() {
    // Resources are registered on the calling thread before the decoding thread starts, so its
    // readers can open the ":/" paths. share() lets every later call read the same result through
    // a const reference.
    static const std::shared_future<Pictures> decoded = [] {
        loadAuthAssets();
        return std::async(std::launch::async, decodePictures).share();
    }();
    return decoded;
}

// Blocks the calling thread until decoding ends. If decodePictures threw, get() rethrows that
// exception here.
const Pictures& pictures() {
    return decoding().get();
}
} // namespace

void AuthWidgets::preparePictures() {
    // The future lives in a static, not a temporary, so this returns at once instead of waiting in
    // the future's destructor.
    decoding();
}

QLabel* AuthWidgets::logo(int height, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("logo"));
    label->setPixmap(
        QPixmap::fromImage(pictures().logo.scaledToHeight(height, Qt::SmoothTransformation)));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QWidget* AuthWidgets::fieldRow(QLineEdit* field, const QString& hint, const QString& icon,
                               bool isPassword, const QColor& foreground) {
    // The row has no parent until the caller's layout takes it. addWidget below reparents the
    // field into the row.
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("fieldRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 6, 14, 6);
    layout->setSpacing(10);
    layout->addWidget(Icons::label(icon, 22, foreground));
    field->setPlaceholderText(hint);
    field->setFrame(false);
    if (isPassword) {
        field->setEchoMode(QLineEdit::Password);
    }
    // The placeholder colour is set through the palette's PlaceholderText role; the style sheet
    // below sets only the typed text's colour. With white, the hint is drawn at 60 % opacity.
    QColor hintColour = foreground;
    hintColour.setAlphaF(0.6);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; "
                                        "lineedit-password-character: 8226; font-size: 15px; "
                                        "padding: 6px 0; }")
                             .arg(foreground.name()));
    QPalette palette = field->palette();
    palette.setColor(QPalette::PlaceholderText, hintColour);
    field->setPalette(palette);
    layout->addWidget(field, 1);
    QColor border = foreground;
    border.setAlphaF(0.25);
    // With a white foreground this gives rgba(255,255,255,≈0.25).
    row->setStyleSheet(QStringLiteral("#fieldRow { border: 1px solid rgba(%1,%2,%3,%4); "
                                      "border-radius: 12px; background: rgba(255,255,255,0.06); }")
                           .arg(border.red())
                           .arg(border.green())
                           .arg(border.blue())
                           .arg(border.alphaF()));
    return row;
}

void AuthWidgets::styleFilled(QPushButton* button, const QColor& background,
                              const QColor& foreground, int radius) {
    button->setMinimumHeight(48);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The enabled fill keeps its own alpha through HexArgb. The disabled fill replaces that alpha
    // with 0.45 of the same colour.
    QColor disabled = background;
    disabled.setAlphaF(0.45);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3px;"
                       " font-size: 15px; font-weight: 600; padding: 0 16px; }"
                       "QPushButton:disabled { background: rgba(%4,%5,%6,%7); }")
            .arg(background.name(QColor::HexArgb), foreground.name())
            .arg(radius)
            .arg(disabled.red())
            .arg(disabled.green())
            .arg(disabled.blue())
            .arg(disabled.alphaF()));
}

// Contrast with white is 1.05/(L+0.05) and with black is (L+0.05)/0.05; the two are equal near L ≈
// 0.179. Example: pure red gives L = 0.2126, so white scores about 4.0 and black 5.25, and black
// is chosen.
QColor AuthWidgets::ringColourOn(const QColor& background) {
    // Relative luminance: white wins on fills darker than about 18 %.
    const auto linear = [](float v) {
        // Converts an sRGB channel to linear light; values up to 0.03928 are on the straight
        // segment.
        return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    };
    const float luminance = 0.2126f * linear(background.redF()) +
                            0.7152f * linear(background.greenF()) +
                            0.0722f * linear(background.blueF());
    return (1.05f / (luminance + 0.05f)) >= ((luminance + 0.05f) / 0.05f) ? QColor(Qt::white)
                                                                          : QColor(Qt::black);
}

Spinner* AuthWidgets::buttonSpinner(QPushButton* button, const QColor& background) {
    // The layout is set on the button itself, so the spinner, reparented into the button by
    // addWidget, sits centred over its face.
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new Spinner(nullptr, 28, ringColourOn(background));
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    return spinner;
}

QCoro::Task<LoginResult> AuthWidgets::signInWith(LoginProvider provider) {
    switch (provider) {
    case LoginProvider::google:
        return SocialAuthService::signInWithGoogle();
    case LoginProvider::apple:
        return SocialAuthService::signInWithApple();
    // Every provider other than google and apple, custom included, goes to Facebook.
    default:
        return SocialAuthService::signInWithFacebook();
    }
}

void AuthWidgets::showHomeAlone(QWidget* screen) {
    if (Navigator* navigator = Navigator::of(screen)) {
        // Does nothing when `screen` is in no navigator.
        navigator->pushAndRemoveAll(FlavorConfig::instance().values.home());
    }
}

QCoro::Task<void> AuthWidgets::loginSocial(QWidget* screen, LoginProvider provider,
                                           std::function<void(bool)> setBusy,
                                           std::function<void()> onSuccess) {
    ScreenGuard guard(screen);
    setBusy(true);
    const LoginResult result = co_await signInWith(provider);
    // Once the screen is gone, even setBusy(false) is skipped, not only the snack and onSuccess.
    if (!guard) {
        co_return;
    }
    setBusy(false);
    if (result.success) {
        onSuccess();
    } else if (result.message != QLatin1String("Cancelled")) {
        showAppSnack(screen, result.message);
        Console::line(QStringLiteral("Social login failed: ") + result.message);
    }
}

QLayout* AuthWidgets::closeBar(QWidget* screen) {
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 8, 0);
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("closeButton"));
    close->setIcon(Icons::icon(QStringLiteral("close"), Qt::white, 24));
    close->setIconSize(QSize(24, 24));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; "
                                        "padding: 8px; } QToolButton:hover { background: "
                                        "rgba(255,255,255,0.12); border-radius: 20px; }"));
    // The lambda's context is `screen`, so the connection is dropped when the screen is destroyed.
    QObject::connect(close, &QToolButton::clicked, screen, [screen] {
        if (Navigator* navigator = Navigator::of(screen)) {
            navigator->pop();
        }
    });
    bar->addWidget(close);
    bar->addStretch(1);
    return bar;
}

BlurredBackground::BlurredBackground(QWidget* parent, int extraDarkening)
    : QWidget(parent), _blurred(QPixmap::fromImage(pictures().blurred)),
      _extraDarkening(extraDarkening) {
    // The picture covers every pixel, so nothing beneath it needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent, !_blurred.isNull());
}

void BlurredBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Cover the whole widget, keeping the picture's proportions.
    const QSizeF scaled = QSizeF(_blurred.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2,
                        scaled.width(), scaled.height());
    painter.drawPixmap(target, _blurred, _blurred.rect());
    QLinearGradient shade(0, 0, 0, height());
    // Alpha runs from 110+d at the top to 200+d/2 at the bottom; with d = 40 that is 150 to 220.
    // Both stay within QColor's 255 only while d is at most 110.
    shade.setColorAt(0, QColor(0, 0, 0, 110 + _extraDarkening));
    shade.setColorAt(1, QColor(0, 0, 0, 200 + _extraDarkening / 2));
    painter.fillRect(rect(), shade);
}

FrostedCard::FrostedCard(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("card"));
    // Leaves the corners outside the rounded panel unpainted, so the background behind shows
    // through.
    setAttribute(Qt::WA_TranslucentBackground);
}

void FrostedCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    // The half-pixel inset puts the 1-pixel outline on pixel centres, so it is not clipped at the
    // widget's edges.
    panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 24, 24);
    painter.fillPath(panel, QColor(255, 255, 255, 34));
    painter.setPen(QPen(QColor(255, 255, 255, 60), 1));
    painter.drawPath(panel);
}
