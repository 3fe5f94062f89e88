#include "homievalue.h"

#include <QMetaType>
#include <QSet>
#include <QTextCodec>
#include <QVariant>

#include "objectbase.h"
#include "objectrole.h"
#include "valueencoding.h"
#include "valuetext.h"

namespace HomieValue {

namespace {

const QByteArray emptyText(1, '\0');

void say(QString *why, const QString &text)
{
    if (why)
        *why = text;
}

bool hasBounds(const ObjectBase &object)
{
    return ValueEncoding::isNumeric(object.typeCode) && object.typeCode != QMetaType::Bool
        && object.testExtFlag(ObjectBase::Minimum) && object.testExtFlag(ObjectBase::Maximum);
}

QByteArray meta(ObjectBase &object, ObjectBase::MetaValue code)
{
    QByteArray bytes;
    object.getMetaValue(bytes, code);
    return bytes;
}

bool validUtf8(const QByteArray &bytes, QString *text)
{
    QTextCodec::ConverterState state;
    *text = QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// Whether the decoded value lies within the object's bounds (when it has both).
bool withinBounds(ObjectBase &object, const QByteArray &bytes, QString *why)
{
    if (!hasBounds(object))
        return true;
    const QVariant value = ValueEncoding::decode(object.typeCode, bytes);
    const QVariant low = ValueEncoding::decode(object.typeCode, meta(object, ObjectBase::Minimum));
    const QVariant high = ValueEncoding::decode(object.typeCode, meta(object, ObjectBase::Maximum));
    if (!value.isValid() || !low.isValid() || !high.isValid())
        return true;
    const double v = value.toDouble();
    // A bound that is NaN bounds nothing.
    if (v < low.toDouble() || v > high.toDouble()) {
        say(why, QStringLiteral("%1 is outside %2").arg(ValueText::ofDouble(v), format(object)));
        return false;
    }
    return true;
}

} // namespace

QString datatype(const ObjectBase &object)
{
    switch (object.typeCode) {
    case QMetaType::Bool:
        return QStringLiteral("boolean");
    case QMetaType::Int:
        return ObjectRole::isChoice(object) ? QStringLiteral("enum") : QStringLiteral("integer");
    case QMetaType::Float:
    case QMetaType::Double:
        return QStringLiteral("float");
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return QStringLiteral("string");
    }
    return QString();
}

QString format(ObjectBase &object)
{
    if (ObjectRole::isChoice(object))
        return object.stringList.join(QLatin1Char(','));
    if (!hasBounds(object))
        return QString();
    QString low;
    QString high;
    ValueText::toText(object.typeCode, meta(object, ObjectBase::Minimum), &low);
    ValueText::toText(object.typeCode, meta(object, ObjectBase::Maximum), &high);
    return low + QLatin1Char(':') + high;
}

bool toPayload(const ObjectBase &object, const QByteArray &bytes, QByteArray *payload, QString *why)
{
    QString text;
    if (ObjectRole::isChoice(object)) {
        const QVariant index = ValueEncoding::decode(object.typeCode, bytes);
        if (!index.isValid() || index.toInt() < 0 || index.toInt() >= object.stringList.size()) {
            say(why,
                QStringLiteral("%1 is no choice of %2")
                    .arg(index.toInt())
                    .arg(object.stringList.join(QLatin1Char(','))));
            return false;
        }
        text = object.stringList.at(index.toInt());
    } else if (!ValueText::toText(object.typeCode, bytes, &text, why)) {
        return false;
    }
    *payload = text.isEmpty() ? emptyText : text.toUtf8();
    return true;
}

bool fromPayload(ObjectBase &object, const QByteArray &payload, QByteArray *bytes, QString *why)
{
    QString text;
    if (payload.isEmpty()) {
        // An empty message only ever deletes a retained one; the empty text is 0x00.
        say(why, QStringLiteral("an empty payload carries no value"));
        return false;
    }
    if (payload != emptyText && !validUtf8(payload, &text)) {
        say(why, QStringLiteral("the payload is not UTF-8"));
        return false;
    }
    if (ObjectRole::isChoice(object)) {
        const int index = object.stringList.indexOf(text);
        if (index < 0) {
            say(why,
                QStringLiteral("\"%1\" is none of %2")
                    .arg(text.left(40), object.stringList.join(QLatin1Char(','))));
            return false;
        }
        bytes->clear();
        ValueEncoding::append(*bytes, index);
        return true;
    }
    if (!ValueText::fromText(object.typeCode, text, bytes, why))
        return false;
    return withinBounds(object, *bytes, why);
}

bool metaText(ObjectBase &object, int code, QString *text)
{
    const auto metaCode = ObjectBase::MetaValue(code);
    if (!object.testExtFlag(metaCode))
        return false;
    const QByteArray bytes = meta(object, metaCode);
    switch (metaCode) {
    case ObjectBase::Minimum:
    case ObjectBase::Maximum:
    case ObjectBase::Default:
    case ObjectBase::Extra: {
        QByteArray payload;
        if (!toPayload(object, bytes, &payload))
            return false;
        *text = payload == emptyText ? QString() : QString::fromUtf8(payload);
        return true;
    }
    case ObjectBase::Integer:
        *text = QString::number(object.integer);
        return true;
    case ObjectBase::Text1:
    case ObjectBase::Text2:
    case ObjectBase::Text3:
    case ObjectBase::SpecialType:
    case ObjectBase::StringList:
        *text = QString::fromUtf8(bytes);
        return true;
    case ObjectBase::Value:
        break;
    }
    return false;
}

} // namespace HomieValue
