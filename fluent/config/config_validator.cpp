/*
 * Decides when two setting values count as the same, which values an item may hold and how they
 * pass to and from JSON. The options check rests on the shared comparison: indexOf() searches for
 * an equal option, and both validate() and correct() go by its result. Conversion from JSON judges
 * nothing, so its result still has to pass a validator.
 */
#include "config_validator.h"

#include <QMetaType>

namespace {

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace

bool configValuesEqual(const QVariant &a, const QVariant &b)
{
    if (isNumber(a) && isNumber(b))
        return a.toDouble() == b.toDouble();
    // isNumber() leaves booleans out, so true and 1 end here as different types.
    if (a.metaType() != b.metaType())
        return false;
    return a == b;
}

bool ConfigValidator::validate(const QVariant &) const
{
    return true;
}

QVariant ConfigValidator::correct(const QVariant &value, const QVariant &fallback) const
{
    // validate() is virtual, so a subclass that overrides only that still gets a matching
    // correct().
    return validate(value) ? value : fallback;
}

bool BoolValidator::validate(const QVariant &value) const
{
    return value.typeId() == QMetaType::Bool;
}

QVariant BoolValidator::correct(const QVariant &value, const QVariant &fallback) const
{
    return validate(value) ? value : fallback;
}

OptionsValidator::OptionsValidator(QVariantList options) : m_options(std::move(options)) {}

qsizetype OptionsValidator::indexOf(const QVariant &value) const
{
    for (qsizetype i = 0; i < m_options.size(); ++i) {
        if (configValuesEqual(m_options.at(i), value))
            return i;
    }
    return -1;
}

bool OptionsValidator::validate(const QVariant &value) const
{
    return indexOf(value) >= 0;
}

QVariant OptionsValidator::correct(const QVariant &value, const QVariant &fallback) const
{
    const qsizetype i = indexOf(value);
    // With int options 1 and 2, the value 2.0 finds index 1 and comes back as the int 2.
    return i >= 0 ? m_options.at(i) : fallback;
}

QJsonValue ConfigSerializer::serialize(const QVariant &value) const
{
    return QJsonValue::fromVariant(value);
}

QVariant ConfigSerializer::deserialize(const QJsonValue &value) const
{
    if (value.isUndefined())
        return {};
    return value.toVariant();
}
