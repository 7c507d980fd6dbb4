#pragma once

#include "card_widget.h"
#include "fluent_icon.h"

#include <QFrame>
#include <QUrl>

class BodyLabel;
class CaptionLabel;
class ComboBox;
class ConfigItem;
class ExpandLayout;
class HyperlinkButton;
class IconWidget;
class OptionsConfigItem;
class PushButton;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class SwitchButton;

// A settings row: icon, title and content on the left, a control on the right.
class SettingCard : public QFrame
{
    Q_OBJECT
public:
    SettingCard(const IconSource &icon, const QString &title, const QString &content = QString(),
                QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setContent(const QString &content);
    void setIconSize(int width, int height);

    IconWidget *iconLabel;
    BodyLabel *titleLabel;
    CaptionLabel *contentLabel;
    QHBoxLayout *hBoxLayout;
    QVBoxLayout *vBoxLayout;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A switch bound to a boolean configuration item: shows the item's value, writes every change
// through the configuration store and emits checkedChanged.
class SwitchSettingCard : public SettingCard
{
    Q_OBJECT
public:
    SwitchSettingCard(const IconSource &icon, const QString &title, const QString &content = QString(),
                      ConfigItem *configItem = nullptr, QWidget *parent = nullptr);

    bool isChecked() const;
    void setValue(bool checked);
    void setChecked(bool checked) { setValue(checked); }

    SwitchButton *switchButton;

Q_SIGNALS:
    void checkedChanged(bool checked);

private:
    ConfigItem *m_item;
};

// A combo box bound to an options item: text i stands for option i of the item.
class ComboBoxSettingCard : public SettingCard
{
    Q_OBJECT
public:
    ComboBoxSettingCard(OptionsConfigItem *configItem, const IconSource &icon, const QString &title,
                        const QString &content, const QStringList &texts, QWidget *parent = nullptr);

    ComboBox *comboBox;

private:
    void showValue(const QVariant &value);
    OptionsConfigItem *m_item;
};

// A link button opening a web address in the system browser.
class HyperlinkCard : public SettingCard
{
    Q_OBJECT
public:
    HyperlinkCard(const QUrl &url, const QString &text, const IconSource &icon, const QString &title,
                  const QString &content = QString(), QWidget *parent = nullptr);

    HyperlinkButton *linkButton;
};

// A push button on the right; clicked() is emitted when it is pressed.
class PushSettingCard : public SettingCard
{
    Q_OBJECT
public:
    PushSettingCard(const QString &text, const IconSource &icon, const QString &title,
                    const QString &content = QString(), QWidget *parent = nullptr);

    PushButton *button;

Q_SIGNALS:
    void clicked();

protected:
    PushSettingCard(PushButton *button, const IconSource &icon, const QString &title, const QString &content,
                    QWidget *parent);
};

class PrimaryPushSettingCard : public PushSettingCard
{
    Q_OBJECT
public:
    PrimaryPushSettingCard(const QString &text, const IconSource &icon, const QString &title,
                           const QString &content = QString(), QWidget *parent = nullptr);
};

// A titled column of setting cards.
class SettingCardGroup : public QWidget
{
    Q_OBJECT
public:
    explicit SettingCardGroup(const QString &title, QWidget *parent = nullptr);

    void addSettingCard(QWidget *card);

    QLabel *titleLabel;
    QVBoxLayout *vBoxLayout;
    ExpandLayout *cardLayout;

private:
    void adjustHeight();
};
