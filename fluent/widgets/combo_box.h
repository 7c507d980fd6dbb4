#pragma once

#include "fluent_icon.h"

#include <QPushButton>
#include <QVariant>
#include <QVector>

class ComboBoxMenu;
class LevelAnimator;

// A drop-down selector in the kit's look. Rules the pages rely on:
// - the placeholder text shows from construction until an item first becomes current;
// - adding the first item to an empty box makes it current, with currentIndexChanged and
//   currentTextChanged;
// - clear() removes every item without any notification (the shown text becomes empty);
// - setting the index that is already current emits nothing;
// - the list opens when the pressed button is released.
class ComboBox : public QPushButton
{
    Q_OBJECT
public:
    explicit ComboBox(QWidget *parent = nullptr);
    ~ComboBox() override;

    void addItem(const QString &text, const IconSource &icon = IconSource(), const QVariant &userData = QVariant());
    void addItem(const QString &text, const QVariant &userData) { addItem(text, IconSource(), userData); }
    void addItems(const QStringList &texts);
    void insertItem(int index, const QString &text, const IconSource &icon = IconSource(),
                    const QVariant &userData = QVariant());
    void removeItem(int index);
    void clear();

    int count() const { return int(m_items.size()); }
    int currentIndex() const { return m_current; }
    QString currentText() const;
    QVariant currentData() const;
    void setCurrentIndex(int index);
    void setCurrentText(const QString &text);

    QString itemText(int index) const;
    QVariant itemData(int index) const;
    IconSource itemIcon(int index) const;
    void setItemText(int index, const QString &text);
    void setItemData(int index, const QVariant &data);
    int findText(const QString &text) const;
    int findData(const QVariant &data) const;

    QString placeholderText() const { return m_placeholder; }
    void setPlaceholderText(const QString &text);

    // The text shown on the button (the current text, the placeholder, or nothing).
    QString displayText() const;
    bool isPopupVisible() const;
    void showPopup();
    void hidePopup();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void currentIndexChanged(int index);
    void currentTextChanged(const QString &text);
    void activated(int index);   // the user picked an item from the list

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Item
    {
        QString text;
        IconSource icon;
        QVariant data;
    };
    void changeCurrent(int index);
    void onPicked(int index);

    QVector<Item> m_items;
    int m_current = -1;
    bool m_everSelected = false;
    QString m_placeholder;
    ComboBoxMenu *m_menu = nullptr;
    LevelAnimator *m_hover;
    friend class ComboBoxMenu;
};
