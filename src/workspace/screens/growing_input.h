#pragma once

#include <QPlainTextEdit>

// A text field one line high that grows with its text to at most `maxLines` lines and then
// scrolls, inside a rounded outline (a pill while it is one line high). Enter submits;
// Shift+Enter starts a new line.
class GrowingInput : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int maxLines = 4;

    explicit GrowingInput(QWidget* parent = nullptr);

    int visibleLines() const;
    void setOutlineColor(const QColor& color);
    QColor outlineColor() const { return _outline; }

signals:
    void submitted();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();

    QColor _outline;
};
