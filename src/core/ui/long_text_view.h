#pragma once

#include <QPlainTextEdit>
#include <QString>

// A read-only view of a text whose lines may be too long for the toolkit to lay out in time
// (it lays out a whole line at once): every line longer than `rowLength` is shown broken into
// rows of at most that many characters, so that only the rows in view are ever laid out.
// Copying a selection gives the text as it is, without the breaks of the display.
class LongTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr qsizetype rowLength = 1000;

    explicit LongTextView(const QString& text, QWidget* parent = nullptr);

    // The text shown, as it was given.
    QString text() const { return _text; }
    // The length of the longest line of `text` in UTF-16 code units.
    static qsizetype longestLine(QStringView text);

protected:
    QMimeData* createMimeDataFromSelection() const override;

private:
    QString _text;
};
