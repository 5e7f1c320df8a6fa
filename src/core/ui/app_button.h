#pragma once

#include <QColor>
#include <QPushButton>

// The three button looks of the screens: filled (a solid colour with contrasting text),
// outlined (a thin border in the colour) and text (the colour alone), each with an optional
// icon of the standard set before the label. A full-width button takes the whole width of its
// slot. Disabled buttons are dimmed.
class AppButton : public QPushButton {
    Q_OBJECT
public:
    enum class Look { filled, outlined, text };

    AppButton(Look look, const QString& label, const QColor& color, const QString& icon = {},
              QWidget* parent = nullptr);

    static AppButton* filled(const QString& label, const QColor& color, const QString& icon = {},
                             const QColor& foreground = Qt::white);
    static AppButton* fullWidth(const QString& label, const QColor& color, const QString& icon = {},
                                const QColor& foreground = Qt::white);
    static AppButton* outlined(const QString& label, const QColor& color, const QString& icon = {});
    static AppButton* text(const QString& label, const QColor& color, const QString& icon = {});

    Look look() const { return _look; }
    QColor color() const { return _color; }
    QColor foreground() const { return _foreground; }
    void setColors(const QColor& color, const QColor& foreground = Qt::white);
    void setFullWidth(bool fullWidth);

private:
    void restyle();

    Look _look;
    QColor _color;
    QColor _foreground = Qt::white;
    QString _icon;
};
