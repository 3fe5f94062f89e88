#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

class ObjectOwner;

// Base of every value object a component exchanges with its host.
//
// The host (or the framework on its behalf) moves values as bytes through getMetaValue() and
// setMetaValue(); the typed storage lives in vyObjectBase<T>, the byte encoding in valueencoding.h.
// ObjectBase holds the role flags, the descriptive meta-values, the set of meta-values that are
// present, and routes the object's events to the owner it is bound to (a component).
class ObjectBase
{
public:
    // The meta-values a host can read and write. Codes outside 0..10 can still be marked present.
    enum MetaValue : int {
        Value = 0,
        Minimum = 1,
        Maximum = 2,
        Default = 3,
        Extra = 4,
        Text1 = 5,
        Text2 = 6,
        Text3 = 7,
        SpecialType = 8,
        Integer = 9,
        StringList = 10,
    };

    // Bits of the flags byte, and the three combinations components use.
    enum Flag : quint8 {
        Connectable = 0x1,
        Readable = 0x2,
        Writable = 0x4,
        Setting = 0x8,
        Input = Connectable | Writable,
        Output = Connectable | Readable,
        SettingRole = Readable | Writable | Setting,
    };

    ObjectBase();
    virtual ~ObjectBase();

    ObjectBase(const ObjectBase &) = delete;
    ObjectBase &operator=(const ObjectBase &) = delete;

    // Appends the encoding of the meta-value to out; false when it is not present or unknown.
    virtual bool getMetaValue(QByteArray &out, MetaValue code) = 0;
    // Takes the meta-value from in, exactly as a host write arrives; always true.
    virtual bool setMetaValue(const QByteArray &in, MetaValue code) = 0;

    // Publishes the current value as new (the host is told through ComponentBase::published).
    void setEvent();

    // Sets the Integer meta-value as a component does at construction: integer, integerPositive,
    // then marks it present.
    void setInteger(qint32 value);

    void setExtFlag(MetaValue code);
    bool testExtFlag(MetaValue code) const;

    // Host helper: the encoded value without raising a request event and whatever the
    // Readable bit says, for views, setups and wires that only take what the object holds.
    QByteArray peekValue() const;
    // The same, appended to out.
    virtual void appendValue(QByteArray &out) const = 0;

    // The owner this object is bound to, or null. Set by the owner when it binds the object and
    // cleared when it lets go; a bound object tells its owner when it is destroyed first.
    ObjectOwner *owner() const { return m_owner; }
    void setOwner(ObjectOwner *owner) { m_owner = owner; }

    quint8 flags = 0;
    quint8 typeCode = 0;
    quint16 valueSize = 0;
    QString name;
    bool changed = false;
    bool integerPositive = false;
    qint32 integer = 0;
    QString text1;
    QString text2;
    QString text3;
    QString specialType;
    QStringList stringList;
    // Declared by the component, beside the meta-values (which hosts read and this is not one
    // of): every publication of this output is news, not a new state (a key press, a frame).
    bool event = false;

protected:
    // Raised by getMetaValue/setMetaValue; routed to the owning component by name.
    virtual void requestEvent();
    virtual void receiveEvent();
    virtual void changeEvent();

    // Tells whether this object was destroyed while the guard was held. What an event sets off
    // may end the object's component (a host deleting an instance from a publication), so code
    // that goes on after raising an event holds one and stops when alive() turns false. Guards
    // nest: the destruction is seen by every guard held at that time.
    class LifeGuard
    {
    public:
        explicit LifeGuard(ObjectBase &object)
            : m_object(object)
            , m_outer(object.m_liveFlag)
        {
            object.m_liveFlag = &m_alive;
        }
        ~LifeGuard()
        {
            if (m_alive)
                m_object.m_liveFlag = m_outer;
            else if (m_outer)
                *m_outer = false;
        }
        LifeGuard(const LifeGuard &) = delete;
        LifeGuard &operator=(const LifeGuard &) = delete;

        bool alive() const { return m_alive; }

    private:
        ObjectBase &m_object;
        bool *m_outer;
        bool m_alive = true;
    };

private:
    ObjectOwner *m_owner = nullptr;
    // The innermost LifeGuard held, told when this object is destroyed.
    bool *m_liveFlag = nullptr;
    // Codes 0..63 live in a bit set so that the hot path never allocates; others in a set.
    quint64 m_presentBits = 0;
    QSet<int> m_presentOther;
};
