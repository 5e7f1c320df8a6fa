#pragma once

#include <QPlainTextEdit>

// A text field one line high that grows with its text to at most `maxLines` lines and then
// scrolls. Enter submits; Shift+Enter starts a new line.
class GrowingInput : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int maxLines = 4;

    explicit GrowingInput(QWidget* parent = nullptr);

    int visibleLines() const;

signals:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();
};
