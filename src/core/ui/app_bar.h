#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

// The top bar of a screen: a back button while there is a screen to go back to, the title
// and the screen's actions, in the theme's flat top-bar colours.
class AppBar : public QWidget {
    Q_OBJECT
public:
    explicit AppBar(const QString& title = {}, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    // A second line in small grey type under the title; hidden while empty.
    void setSubtitle(const QString& subtitle);
    QString subtitle() const;
    QLabel* titleLabel() const { return _title; }
    // Adds an icon button of the standard set at the right end.
    QToolButton* addAction(const QString& iconName, const QString& toolTip);
    QToolButton* backButton() const { return _back; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void restyle();
    void updateBack();

    QToolButton* _back;
    QLabel* _title;
    QLabel* _subtitle;
    QHBoxLayout* _actions;
    QList<QPair<QToolButton*, QString>> _actionIcons;
};
