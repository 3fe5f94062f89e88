#pragma once

#include <QString>

#include <functional>

#include "vyobject.h"

// A port-name setting whose choice of ports (its SpecialType) is enumerated when a host first
// asks for it, not when the component is made: enumerating opens every terminal device of the
// machine, and the prototype made at module start-up would pay for it before any window shows.
// Choices set by the component (setChoices) or written by the host stand.
class PortChoiceSetting : public vyObject<QString>
{
public:
    PortChoiceSetting(const QString &initial, std::function<QString()> enumerate);

    bool getMetaValue(QByteArray &out, MetaValue code) override;
    bool setMetaValue(const QByteArray &in, MetaValue code) override;

    void setChoices(const QString &special);

private:
    std::function<QString()> m_enumerate;
    bool m_choicesTaken = false;
};
