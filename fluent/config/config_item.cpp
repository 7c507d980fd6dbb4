/*
 * Holds one setting's value and lets it change only to something acceptable. A new value passes
 * accepts(), then the validator's correct(), then a comparison with the held value, and
 * valueChanged goes out only when the two differ. Without a validator, the kind of the default
 * serves as the rule.
 */
#include "config_item.h"

namespace {

// The kind of a value for items without a validator of their own.
enum class Kind { Other, Bool, Number, Text };

Kind kindOf(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return Kind::Bool;
    case QMetaType::QString:
        return Kind::Text;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return Kind::Number;
    default:
        return Kind::Other;
    }
}

} // namespace

ConfigItem::ConfigItem(const QString &group, const QString &key, const QVariant &defaultValue,
                       std::shared_ptr<const ConfigValidator> validator,
                       std::shared_ptr<const ConfigSerializer> serializer, bool restart,
                       QObject *parent)
    : QObject(parent), m_group(group), m_key(key), m_default(defaultValue),
      m_validator(std::move(validator)), m_serializer(std::move(serializer)), m_restart(restart),
      m_typed(!m_validator)
{
    if (!m_validator)
        m_validator = std::make_shared<ConfigValidator>();
    if (!m_serializer)
        m_serializer = std::make_shared<ConfigSerializer>();
    m_value = m_validator->correct(m_default, m_default);
}

ConfigItem::~ConfigItem() = default;

bool ConfigItem::accepts(const QVariant &value) const
{
    if (!value.isValid())
        return false;
    // A default of 5 takes 7 or 7.5 but refuses true and the text "7"; a default of kind Other
    // skips this check.
    if (m_typed && m_default.isValid() && kindOf(m_default) != Kind::Other
        && kindOf(value) != kindOf(m_default))
        return false;
    return m_validator->validate(value);
}

bool ConfigItem::setValue(const QVariant &value)
{
    const QVariant v = accepts(value) ? m_validator->correct(value, m_default) : m_default;
    // Numbers compare by value, so setting 2.0 on a held 2 keeps the 2 and emits nothing.
    if (configValuesEqual(v, m_value))
        return false;
    m_value = v;
    Q_EMIT valueChanged(m_value);
    return true;
}

QJsonValue ConfigItem::serialize() const
{
    return m_serializer->serialize(m_value);
}

// The base is initialized first and gets a copy of the pointer, so m_options can take the original
// by move afterwards.
OptionsConfigItem::OptionsConfigItem(const QString &group, const QString &key,
                                     const QVariant &defaultValue,
                                     std::shared_ptr<const OptionsValidator> validator,
                                     std::shared_ptr<const ConfigSerializer> serializer,
                                     bool restart, QObject *parent)
    : ConfigItem(group, key, defaultValue, validator, std::move(serializer), restart, parent),
      m_options(std::move(validator))
{
    Q_ASSERT(m_options);
}
