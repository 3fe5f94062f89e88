#include "valuedisplay.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QVariant>

#include "valueencoding.h"
#include "valuetext.h"

namespace ValueDisplay {

QString text(int typeCode, const QByteArray &bytes)
{
    if (typeCode == QMetaType::QByteArray)
        return ValueText::ofHex(bytes);
    QString text;
    if (ValueText::toText(typeCode, bytes, &text))
        return text;
    const QVariant value = ValueEncoding::decode(typeCode, bytes);
    if (value.isValid())
        return QString::number(value.toDouble());
    return QCoreApplication::translate("ValueDisplay", "(%1 bytes)").arg(bytes.size());
}

} // namespace ValueDisplay
