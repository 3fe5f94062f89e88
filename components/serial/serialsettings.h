#pragma once

#include <QString>
#include <QStringList>

#include "vyobject.h"

class ComponentBase;

// The vocabulary of the serial line settings: one list of names per enumeration of QSerialPort,
// the preparation of an int setting as a choice over such a list, the mapping of a chosen index
// back to the enumeration value, the editor hint that offers the ports present, and what both
// serial components hold to on an open line.

// Every key of the named enumerator of QSerialPort, in declaration order.
QStringList serialEnumKeys(const char *enumeratorName);

// Built during static initialisation and never changed afterwards.
extern const QStringList baudRateNames;
extern const QStringList dataBitsNames;
extern const QStringList parityNames;
extern const QStringList stopBitsNames;
extern const QStringList flowControlNames;

// Registers object with component as a setting named name whose value is an index into names.
void prepareChoiceSetting(ComponentBase &component, vyObject<int> &object, const QString &name,
                          const QStringList &names, int initialIndex);

// The QSerialPort enumeration value of names[index]; the enumerator's first value when the index
// lies outside the list or the enumerator does not know the name.
int choiceValue(const QStringList &names, const char *enumeratorName, int index);

// {"specialType":"StringList","stringList":[...]} with the short names of the ports present.
QString portChoiceSpecial();

// {"specialType":"StringList","stringList":[...]} with the given choices: a text setting that
// offers them and also takes any other text.
QString stringListSpecial(const QStringList &choices);

// The keys of an enumeration without its Unknown... key: the choices a port can be set to.
QStringList withoutUnknown(const QStringList &keys);

// Whether the device behind an open port's descriptor is still there. A device that went away
// (an adapter pulled, the far end of a pty closed) is hung up, and poll() says so at once; a
// device that only cannot take or give bytes just now is not.
bool deviceAnswers(int fd);

// Writes waiting for a line that does not drain (flow control holding it, a stuck device, a far
// end nobody reads) hold at most this many bytes in each serial component.
constexpr qint64 maxQueuedWriteBytes = 4 * 1024 * 1024;

// Whether a write of bytes may join the queued bytes waiting for the line. A write is taken or
// dropped whole, so a message is never cut: one larger than the bound is never taken.
bool writeQueueTakes(qint64 queued, qint64 bytes);

// A port name as log lines and messages show it: control characters, which a host may put into
// a name, as \xNN, so that a name cannot cut or fake a line.
QString shownPortName(const QString &name);
