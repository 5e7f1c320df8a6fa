#pragma once

#include <QList>
#include <QStaticText>
#include <QString>
#include <QWidget>

class QScrollArea;

// The lines of a code text in one font, unwrapped; paints only the lines in view, each laid
// out once, when it is first painted.
class CodeView : public QWidget {
    Q_OBJECT
public:
    CodeView(const QString& code, const QFont& font, const QColor& color,
             QWidget* parent = nullptr);

    QString text() const { return _text; }
    QSize sizeHint() const override { return _size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    QStringList _lines;
    QList<QStaticText> _laidOut; // by line; empty until painted
    QColor _color;
    QSize _size;
};

// A labelled block of code: lines are not wrapped and the box scrolls sideways. A code text
// longer than `maxUnits` UTF-16 code units shows its first ones followed by "\n…".
class CodeBlock : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype maxUnits = 4000;

    CodeBlock(const QString& label, const QString& code, QWidget* parent = nullptr);

    // The shown form of `code`; a cut never splits a surrogate pair.
    static QString cut(const QString& code);

    QString shownCode() const;
    QScrollArea* scrollArea() const { return _scroll; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CodeView* _code;
    QScrollArea* _scroll;
    QColor _tint;
};
