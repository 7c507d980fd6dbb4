#pragma once

#include "config_validator.h"

#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class QConfig;

// One setting: where it lives in the settings file (group and key), its default, the
// validator that decides which values it may hold, the serializer of its stored form and
// whether a change only takes effect at the next start (restart flag).
//
// The held value is always valid: setValue() corrects an invalid value to the default.
// Changes meant to be saved go through QConfig::set(); setValue() changes the value in
// memory only.
class ConfigItem : public QObject
{
    Q_OBJECT

public:
    ConfigItem(const QString &group, const QString &key, const QVariant &defaultValue,
               std::shared_ptr<const ConfigValidator> validator = {},
               std::shared_ptr<const ConfigSerializer> serializer = {}, bool restart = false,
               QObject *parent = nullptr);
    ~ConfigItem() override;

    const QString &group() const { return m_group; }
    const QString &key() const { return m_key; }
    // "group.key", unique within a configuration.
    QString path() const { return m_group + QLatin1Char('.') + m_key; }

    const QVariant &value() const { return m_value; }
    const QVariant &defaultValue() const { return m_default; }
    bool restart() const { return m_restart; }
    const ConfigValidator &validator() const { return *m_validator; }
    const ConfigSerializer &serializer() const { return *m_serializer; }

    // True when the item may hold value: the validator accepts it and, for an item
    // without a validator of its own, it is of the same kind as the default (a text
    // item holds only texts).
    bool accepts(const QVariant &value) const;

    // Holds value (corrected by the validator, an unacceptable one replaced by the
    // default); emits valueChanged and returns true when the held value changed.
    bool setValue(const QVariant &value);

    QJsonValue serialize() const;

    // The configuration that registered the item, or nullptr.
    QConfig *owner() const { return m_owner; }

Q_SIGNALS:
    void valueChanged(const QVariant &value);

private:
    friend class QConfig;

    QString m_group;
    QString m_key;
    QVariant m_default;
    QVariant m_value;
    std::shared_ptr<const ConfigValidator> m_validator;
    std::shared_ptr<const ConfigSerializer> m_serializer;
    bool m_restart;
    bool m_typed;
    QConfig *m_owner = nullptr;
};

// An item whose values are a fixed list of options; option cards pair their texts with
// options() in order.
class OptionsConfigItem : public ConfigItem
{
    Q_OBJECT

public:
    OptionsConfigItem(const QString &group, const QString &key, const QVariant &defaultValue,
                      std::shared_ptr<const OptionsValidator> validator,
                      std::shared_ptr<const ConfigSerializer> serializer = {},
                      bool restart = false, QObject *parent = nullptr);

    const QVariantList &options() const { return m_options->options(); }
    // Index of the held value in options().
    qsizetype currentIndex() const { return m_options->indexOf(value()); }

private:
    std::shared_ptr<const OptionsValidator> m_options;
};
