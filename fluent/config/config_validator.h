#pragma once

#include <QJsonValue>
#include <QVariant>
#include <QVariantList>

// Validators and serializers of configuration items.
//
// A validator decides whether a value may be held by an item and what replaces one that
// may not; a serializer converts between the held value and its JSON form in the
// settings file. Both are immutable and may be shared between items.

// True when a and b are the same configuration value: numbers compare by their numeric
// value whatever their storage type (JSON reads 1 and 1.0 as integers, 1.25 as a double),
// everything else by type and value. A boolean never equals a number.
bool configValuesEqual(const QVariant &a, const QVariant &b);

class ConfigValidator
{
public:
    virtual ~ConfigValidator() = default;

    // True when the item may hold value.
    virtual bool validate(const QVariant &value) const;

    // The value the item holds for value: value itself when valid, its canonical form
    // where the validator has one (an option of an options list), or fallback otherwise.
    virtual QVariant correct(const QVariant &value, const QVariant &fallback) const;
};

// Accepts exactly the booleans true and false (a JSON number is not a boolean).
class BoolValidator : public ConfigValidator
{
public:
    bool validate(const QVariant &value) const override;
    QVariant correct(const QVariant &value, const QVariant &fallback) const override;
};

// Accepts the members of a fixed list of options, in the list's order. A value equal to
// an option (configValuesEqual) is corrected to that option, so a stored 1.0 becomes
// the option 1 and keeps the option's type.
class OptionsValidator : public ConfigValidator
{
public:
    explicit OptionsValidator(QVariantList options);

    const QVariantList &options() const { return m_options; }
    // Index of the option equal to value, or -1.
    qsizetype indexOf(const QVariant &value) const;

    bool validate(const QVariant &value) const override;
    QVariant correct(const QVariant &value, const QVariant &fallback) const override;

private:
    QVariantList m_options;
};

// The plain serializer: stores a value unchanged as its JSON counterpart (booleans,
// numbers, texts) and reads it back likewise.
class ConfigSerializer
{
public:
    virtual ~ConfigSerializer() = default;

    virtual QJsonValue serialize(const QVariant &value) const;
    // The held value for a stored JSON value; an invalid QVariant when the stored value
    // cannot be converted (the item then keeps its default).
    virtual QVariant deserialize(const QJsonValue &value) const;
};
