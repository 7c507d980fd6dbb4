#include "server_text.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

QString oneLogLine(const QString &text, qsizetype maxChars)
{
    const bool cut = text.size() > maxChars;
    qsizetype keep = cut ? maxChars : text.size();
    if (cut && keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;   // never half a character
    QString out;
    out.reserve(keep + 40);
    for (const QChar ch : QStringView(text).left(keep)) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'\n': out += QLatin1String("\\n"); continue;
        case u'\r': out += QLatin1String("\\r"); continue;
        case u'\t': out += QLatin1String("\\t"); continue;
        case u'\\': out += QLatin1String("\\\\"); continue;
        default: break;
        }
        // C0 and C1 controls, DEL, and the Unicode line and paragraph separators.
        const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
        if (control)
            out += QStringLiteral("\\u%1").arg(static_cast<unsigned>(c), 4, 16, QLatin1Char('0'));
        else
            out += ch;
    }
    if (cut)
        out += QStringLiteral("... (%1 characters in all)").arg(text.size());
    return out;
}

QString jsonValueText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isUndefined())
        return QString();
    // A lone value is written through a one-element array, whose brackets are cut off.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}
