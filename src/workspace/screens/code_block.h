#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QScrollArea;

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

private:
    QLabel* _code;
    QScrollArea* _scroll;
};
