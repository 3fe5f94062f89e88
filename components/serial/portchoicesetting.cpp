#include "portchoicesetting.h"

PortChoiceSetting::PortChoiceSetting(const QString &initial, std::function<QString()> enumerate)
    : vyObject<QString>(initial)
    , m_enumerate(std::move(enumerate))
{
    setExtFlag(SpecialType);
}

bool PortChoiceSetting::getMetaValue(QByteArray &out, MetaValue code)
{
    if (code == SpecialType && !m_choicesTaken)
        setChoices(m_enumerate());
    return vyObject<QString>::getMetaValue(out, code);
}

bool PortChoiceSetting::setMetaValue(const QByteArray &in, MetaValue code)
{
    if (code == SpecialType)
        m_choicesTaken = true;
    return vyObject<QString>::setMetaValue(in, code);
}

void PortChoiceSetting::setChoices(const QString &special)
{
    specialType = special;
    m_choicesTaken = true;
}
