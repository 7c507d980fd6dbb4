#pragma once

#include <QLabel>
#include <QSize>
#include <QSizePolicy>
#include <QString>

// A widget's top-level layout that sets label texts without laying the widget out again
// where nothing changes. QLabel::setText calls updateGeometry, which invalidates the layout
// of the label's parent; laying that widget out again then makes every parent up to the
// window lay itself out again too, though the geometry comes out the same when the label's
// size hints did not change. Such an invalidation is dropped here: the layout's inputs (the
// items' hints, policies and limits) are all as they were, and so are its cached results and
// the geometry it gave. The label still repaints its new text. Any other invalidation, and
// a text that changes a size hint, go through as usual.
template <class Layout>
class HintStableLayout : public Layout
{
public:
    using Layout::Layout;

    // `label` must be a child of this layout's widget.
    void setText(QLabel *label, const QString &text)
    {
        if (label->text() == text)
            return;
        m_label = label;
        m_hint = label->sizeHint();
        m_minimumHint = label->minimumSizeHint();
        m_policy = label->sizePolicy();
        label->setText(text);
        m_label = nullptr;
    }

    void invalidate() override
    {
        if (m_label != nullptr && m_label->sizeHint() == m_hint && m_label->minimumSizeHint() == m_minimumHint
            && m_label->sizePolicy() == m_policy && !m_label->hasHeightForWidth())
            return;
        Layout::invalidate();
    }

private:
    QLabel *m_label = nullptr; // the label whose text is being set
    QSize m_hint, m_minimumHint;
    QSizePolicy m_policy;
};
