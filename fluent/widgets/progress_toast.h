#pragma once

#include "fluent_icon.h"
#include "info_bar.h"

#include <QFrame>

class IconWidget;
class LevelAnimator;
class QHBoxLayout;
class QLabel;
class TransparentToolButton;
class WrapLabel;

// A toast with an icon, a title and a progress bar (0 to 100) for a long operation. success()
// and error() fill or mark the bar in the outcome's colour and close the toast after the given
// duration; close() closes it at once. A closed toast deletes itself. The toast grows with a long
// title up to a limit (and its parent's room), beyond which the title breaks onto more lines.
class ProgressToast : public QFrame
{
    Q_OBJECT
public:
    ProgressToast(const IconSource &icon, const QString &title, bool isClosable, InfoLevel level,
                  InfoBarPosition position, QWidget *parent);

    // Create and show a toast at its place.
    static ProgressToast *create(const IconSource &icon, const QString &title, bool isClosable,
                                 InfoLevel level, InfoBarPosition position, QWidget *parent);

    int value() const { return m_value; }
    void setValue(int value);   // limited to 0..100
    QString title() const;
    void setTitle(const QString &title);
    void setIcon(const IconSource &icon);
    InfoLevel level() const { return m_level; }

    enum class State { Running, Succeeded, Failed };
    State state() const { return m_state; }

    void success(int duration = 2000);
    void error(int duration = 3000);

    QSize sizeHint() const override;

Q_SIGNALS:
    void closedSig();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void finishAfter(int duration);
    void alignRow();

    InfoLevel m_level;
    InfoBarPosition m_position;
    int m_value = 0;
    State m_state = State::Running;
    IconWidget *m_icon;
    WrapLabel *m_title;
    QLabel *m_percent;
    TransparentToolButton *m_closeButton = nullptr;
    LevelAnimator *m_bar;
    QHBoxLayout *m_row;
    bool m_rowAtTop = false;
    bool m_finishing = false;
};
