#pragma once

#include <QString>
#include <QWidget>

// One line of plain text, cut with an ellipsis at the right when it does not fit.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return _text; }
    // The text as drawn at the present width.
    QString shownText() const;
    void setColor(const QColor& color);
    QColor color() const { return _color; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    QColor _color;
};
