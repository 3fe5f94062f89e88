#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

class ComponentBase;
class ModuleBaseAppRKV;
class ObjectBase;

// A setup: the instances of a module with their settings, as JSON that a person can read and edit.
//
//   {"module": "vyPeriphery", "version": 2,
//    "instances": [{"type": "Keyboard", "name": "Keys"},
//                  {"type": "ToneGenerator", "name": "Tone", "settings": {"freq": 660}}],
//    "wires": [{"from": "Keys.key", "to": "Tone.trigger"}]}
//
// Settings are written in the text form of their values (valuetext.h) as JSON values: bool as
// true/false, numbers as numbers (a negative zero, which a JSON number does not keep, as the
// string "-0"), texts as strings, byte arrays as base64 strings; an int setting with a list of
// choices as the choice's name. Reading also takes numbers and bools written as strings in their
// text form, and a choice by its index.
//
// Files from before the text form (no "version", every setting a string of hex digits: the bytes a
// host writes) still load.
//
// Wires join "Instance.object" ends (split at the last dot) and are made after all instances.
//
// Loading is forgiving per entry and strict per value: an unknown type, an unknown setting, a
// value that does not parse or a wire that cannot be made is reported (instance, setting or
// wire, why) and skipped, and the rest loads. Only a file that cannot be read, or is not a setup
// at all, fails as a whole.
//
// What one setup may ask for is bounded, so that a broken or hostile file cannot take the
// machine's memory: a file of at most maxFileBytes (read only when it is a regular file,
// regularfile.h), at most maxInstances instances and maxWires wires (those beyond are skipped, in
// one problem each), and the first maxProblems problems kept, the rest counted in a last line.
class Setup
{
public:
    static constexpr int version = 2;
    // A setup a person makes holds tens of instances in a few KiB, and one of maxInstances
    // instances with long settings still fits: the limit keeps files of another kind out. Parsing
    // 16 MiB of JSON takes up to about 210 MiB more while it loads (a million small objects).
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;
    // Far more than a desk uses (each instance is a component with its own objects, often a device
    // or a connection), and few enough to load in seconds: 10 000 Beepers take about 4 s and
    // 50 MiB.
    static constexpr int maxInstances = 10000;
    // Twice the most instances, so that each may feed and be fed; each wire is looked up by its
    // ends' names when it is made, and then delivered on the main thread.
    static constexpr int maxWires = 2 * maxInstances;
    // Enough to show what is wrong with a file; more only repeats it.
    static constexpr int maxProblems = 100;

    explicit Setup(ModuleBaseAppRKV &module);

    // The module's instances as a setup. Values without a text form (NaN, infinities) are left
    // out and reported in problems().
    QJsonObject toJson();
    bool save(const QString &fileName);

    // Creates the setup's instances in the module, next to those it has. An instance name in use
    // is replaced by a free one (reported).
    bool load(const QString &fileName);
    bool loadJson(const QByteArray &json);

    // Why the last save or load failed as a whole.
    QString error() const { return m_error; }
    // What the last save or load skipped, one line each: the first maxProblems, then "… and N more
    // problems". Skipped instances and wires beyond the limits are always among them.
    QStringList problems() const;
    // The setup's "link" section (the module on an MQTT broker, see the README), kept as it is:
    // the core reads nothing in it. A load takes it from the file; a save writes it when one was
    // loaded or set.
    bool hasLink() const { return m_hasLink; }
    QJsonObject link() const { return m_link; }
    void setLink(const QJsonObject &link);
    void clearLink();

    // The instances and the wires the last load made.
    QList<ComponentBase *> created() const { return m_created; }
    int wiresMade() const { return m_wiresMade; }

    // The JSON value of a setting, and the setting's value from JSON (in the given form). False,
    // and why, when there is no such value.
    static bool settingToJson(ObjectBase &object, QJsonValue *json, QString *why);
    static bool settingFromJson(ObjectBase &object, const QJsonValue &json, bool hexForm,
                                QByteArray *bytes, QString *why);

private:
    bool loadObject(const QJsonObject &setup);
    void loadWires(const QJsonValue &wires, const QHash<QString, QString> &renamed);
    static bool isHexForm(const QJsonObject &setup);
    void clearProblems();
    // Keeps the line when fewer than maxProblems are kept, else counts it.
    void addProblem(const QString &line);

    ModuleBaseAppRKV &m_module;
    QString m_error;
    QStringList m_problems;
    int m_problemsNotKept = 0;
    QList<ComponentBase *> m_created;
    int m_wiresMade = 0;
    bool m_hasLink = false;
    QJsonObject m_link;
};
