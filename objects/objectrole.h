#pragma once

#include <QString>

class ObjectBase;

// What an object is to its hosts, worked out from its flags and meta-values in one place: the
// wiring, the link, the window and setups all ask here.
namespace ObjectRole {

enum class Role { Setting, InputOutput, Input, Output, Internal };

// A setting is a setting whatever else it is (the connectable settings of Oscillator included);
// an object a host both writes and reads is an input and an output (SoundFile's "position").
Role of(const ObjectBase &object);
// "setting", "input/output", "input", "output", "internal".
QString name(Role role);
inline QString nameOf(const ObjectBase &object)
{
    return name(of(object));
}

// A host may write it.
bool isWritable(const ObjectBase &object);
// A wire may start here: a connectable object a host reads that is not a setting.
bool isWireSource(const ObjectBase &object);
// A wire may end here: a connectable object a host writes (a connectable setting too).
bool isWireTarget(const ObjectBase &object);
// An output the component fills only when a host reads it (Mouse's cursor position): its
// Integer meta-value is how often, in ms, a host should read it to follow it. 0 for every other
// object.
int readIntervalMs(const ObjectBase &object);
// An output whose every publication is news (a key press, a frame, a wheel step), even with the
// same value again: hosts pass each one on and keep none as the current state. The component
// declares it (MetaValues::declareEvent).
bool isEvent(const ObjectBase &object);
// An int whose values index a list of named choices (the serial line settings, a waveform): the
// names are non-empty and distinct, so that a name stands for one value.
bool isChoice(const ObjectBase &object);

} // namespace ObjectRole
