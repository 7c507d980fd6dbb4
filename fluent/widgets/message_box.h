#pragma once

#include <QDialog>

#include <functional>

class BodyLabel;
class PrimaryPushButton;
class PushButton;
class QLabel;

// A modal message box in the kit's look: it dims its parent window and shows a card with a
// title, a text (plain text), and the buttons "OK" (primary, accepts) and "Cancel" (rejects),
// both translated by the kit. exec() returns QDialog::Accepted or QDialog::Rejected.
//
// Test seam: an answer hook, when set, is called once the box is on screen and inside its
// modal loop; it returns true to press "OK" or false to press "Cancel", so tests drive the
// real buttons without a human.
class MessageBox : public QDialog
{
    Q_OBJECT
public:
    MessageBox(const QString &title, const QString &content, QWidget *parent = nullptr);

    QString title() const;
    QString content() const;

    PrimaryPushButton *yesButton;
    PushButton *cancelButton;

    int exec() override;

    using AnswerHook = std::function<bool(MessageBox &box)>;
    static void setAnswerHook(AnswerHook hook);
    static bool hasAnswerHook();

    // Sets an answer hook for the lifetime of the guard.
    class ScopedAnswer
    {
    public:
        explicit ScopedAnswer(AnswerHook hook) { setAnswerHook(std::move(hook)); }
        explicit ScopedAnswer(bool accept) : ScopedAnswer([accept](MessageBox &) { return accept; }) {}
        ~ScopedAnswer() { setAnswerHook({}); }
        ScopedAnswer(const ScopedAnswer &) = delete;
        ScopedAnswer &operator=(const ScopedAnswer &) = delete;
    };

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_card;
    QLabel *m_title;
    BodyLabel *m_content;
};
