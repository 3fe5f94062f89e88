#include "setup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaType>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <cmath>

#include "componentbase.h"
#include "instancerequest.h"
#include "modulebaseapprkv.h"
#include "objectbase.h"
#include "objectrole.h"
#include "regularfile.h"
#include "valueencoding.h"
#include "valuetext.h"
#include "wire.h"
#include "wiring.h"

namespace {

bool isHexPairs(const QJsonValue &value)
{
    QByteArray ignored;
    return value.isString() && ValueText::parseHex(value.toString(), &ignored);
}

// The text form of a JSON number for a numeric type. The shortest text of a double writes 100000
// as "1e+05", which is no int text: for an int a whole number is written out in digits.
QString numberText(int typeCode, double number)
{
    if (typeCode == QMetaType::Int && number == std::trunc(number) && std::fabs(number) < 1e18)
        return QString::number(qint64(number));
    return ValueText::ofDouble(number);
}

} // namespace

Setup::Setup(ModuleBaseAppRKV &module)
    : m_module(module)
{ }

QStringList Setup::problems() const
{
    if (m_problemsNotKept == 0)
        return m_problems;
    return m_problems
        + QStringList { m_problemsNotKept == 1
                            ? QStringLiteral("… and 1 more problem")
                            : QStringLiteral("… and %1 more problems").arg(m_problemsNotKept) };
}

void Setup::clearProblems()
{
    m_problems.clear();
    m_problemsNotKept = 0;
}

// The lines of the limits (too many instances, too many wires) do not come through here: they are
// kept however many came before them.
void Setup::addProblem(const QString &line)
{
    if (m_problems.size() < maxProblems)
        m_problems << line;
    else
        ++m_problemsNotKept;
}

void Setup::setLink(const QJsonObject &link)
{
    m_link = link;
    m_hasLink = true;
}

void Setup::clearLink()
{
    m_link = QJsonObject();
    m_hasLink = false;
}

bool Setup::settingToJson(ObjectBase &object, QJsonValue *json, QString *why)
{
    const QByteArray bytes = object.peekValue();
    const QVariant value = ValueEncoding::decode(object.typeCode, bytes);
    switch (object.typeCode) {
    case QMetaType::Bool:
        *json = value.toBool();
        return true;
    case QMetaType::Int: {
        const int index = value.toInt();
        if (ObjectRole::isChoice(object) && index >= 0 && index < object.stringList.size())
            *json = object.stringList.at(index);
        else
            *json = index;
        return true;
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        // The number JSON holds is a double: a float goes through its own shortest text so that
        // the file shows 0.1 rather than the float's exact binary value.
        QString text;
        if (!ValueText::toText(object.typeCode, bytes, &text, why))
            return false;
        double d = 0;
        ValueText::parseDouble(text, &d);
        // JSON writers drop the sign of a zero; its text keeps it.
        if (d == 0 && std::signbit(d))
            *json = text;
        else
            *json = d;
        return true;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        QString text;
        if (!ValueText::toText(object.typeCode, bytes, &text, why))
            return false;
        *json = text;
        return true;
    }
    }
    if (why)
        *why = QStringLiteral("no text form for type %1").arg(object.typeCode);
    return false;
}

bool Setup::settingFromJson(ObjectBase &object, const QJsonValue &json, bool hexForm,
                            QByteArray *bytes, QString *why)
{
    if (hexForm)
        return ValueText::parseHex(json.toString(), bytes, why);

    const int type = object.typeCode;
    if (json.isString()) {
        const QString text = json.toString();
        if (ObjectRole::isChoice(object)) {
            const int index = object.stringList.indexOf(text);
            if (index >= 0) {
                bytes->clear();
                ValueEncoding::append(*bytes, index);
                return true;
            }
        }
        if (ValueText::fromText(type, text, bytes, why))
            return true;
        if (ObjectRole::isChoice(object) && why)
            *why = QStringLiteral("\"%1\" is neither a choice (%2) nor an index")
                       .arg(text, object.stringList.join(QStringLiteral(", ")));
        return false;
    }
    if (json.isBool() && type == QMetaType::Bool) {
        bytes->clear();
        ValueEncoding::append(*bytes, json.toBool());
        return true;
    }
    if (json.isDouble() && ValueEncoding::isNumeric(type)) {
        // Through the number's own text, so that the strict rules of the text form hold (an int
        // takes no fraction, nothing takes a value out of its range).
        return ValueText::fromText(type, numberText(type, json.toDouble()), bytes, why);
    }
    if (why) {
        const char *kinds[] = { "null", "a bool", "a number", "a string", "an array", "an object" };
        const int kind = json.isNull() ? 0
            : json.isBool()            ? 1
            : json.isDouble()          ? 2
            : json.isString()          ? 3
            : json.isArray()           ? 4
                                       : 5;
        *why = QStringLiteral("%1 is no %2 value")
                   .arg(QLatin1String(kinds[kind]), ValueEncoding::typeName(type));
    }
    return false;
}

QJsonObject Setup::toJson()
{
    clearProblems();
    QJsonArray instances;
    for (ComponentBase *instance : m_module.instances()) {
        const QString name = *instance->instanceName.valuePtr;
        QJsonObject settings;
        // Settings only: inputs and outputs belong to the data flow, not to the setup.
        for (ObjectBase *object : instance->objects()) {
            if (!(object->flags & ObjectBase::Setting))
                continue;
            QJsonValue value;
            QString why;
            if (settingToJson(*object, &value, &why))
                settings.insert(object->name, value);
            else
                addProblem(QStringLiteral("%1: setting \"%2\" not saved: %3")
                               .arg(name, object->name, why));
        }
        QJsonObject entry { { QStringLiteral("type"), instance->typeName() },
                            { QStringLiteral("name"), name } };
        if (!settings.isEmpty())
            entry.insert(QStringLiteral("settings"), settings);
        instances.append(entry);
    }
    QJsonObject setup { { QStringLiteral("module"), m_module.moduleName() },
                        { QStringLiteral("version"), version },
                        { QStringLiteral("instances"), instances } };
    QJsonArray wires;
    for (const Wire *w : m_module.wiring()->wires())
        wires.append(QJsonObject { { QStringLiteral("from"), w->fromEndpoint() },
                                   { QStringLiteral("to"), w->toEndpoint() } });
    if (!wires.isEmpty())
        setup.insert(QStringLiteral("wires"), wires);
    if (m_hasLink)
        setup.insert(QStringLiteral("link"), m_link);
    return setup;
}

bool Setup::save(const QString &fileName)
{
    m_error.clear();
    const QByteArray json = QJsonDocument(toJson()).toJson();
    // Written aside and renamed over the old file, so that a failed save never leaves half a
    // setup behind.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
        m_error = QStringLiteral("could not write %1: %2").arg(fileName, file.errorString());
        return false;
    }
    return true;
}

bool Setup::load(const QString &fileName)
{
    m_error.clear();
    clearProblems();
    m_created.clear();
    m_wiresMade = 0;
    QByteArray json;
    QString why;
    if (!RegularFile::read(fileName, maxFileBytes, &json, &why)) {
        m_error = QStringLiteral("could not read %1: %2").arg(fileName, why);
        return false;
    }
    if (!loadJson(json)) {
        m_error = QStringLiteral("%1: %2").arg(fileName, m_error);
        return false;
    }
    return true;
}

bool Setup::loadJson(const QByteArray &json)
{
    m_error.clear();
    clearProblems();
    m_created.clear();
    m_wiresMade = 0;
    clearLink();
    if (json.size() > maxFileBytes) {
        m_error = QStringLiteral("too large (%1, at most %2)")
                      .arg(RegularFile::sizeText(json.size()), RegularFile::sizeText(maxFileBytes));
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (doc.isNull()) {
        m_error = QStringLiteral("not JSON: %1 at offset %2")
                      .arg(parseError.errorString())
                      .arg(parseError.offset);
        return false;
    }
    if (!doc.isObject() || !doc.object().value(QStringLiteral("instances")).isArray()) {
        m_error = QStringLiteral("not a setup: no \"instances\" list");
        return false;
    }
    return loadObject(doc.object());
}

bool Setup::isHexForm(const QJsonObject &setup)
{
    if (setup.contains(QStringLiteral("version")))
        return false;
    // Before the text form every setting was saved, each as the hex of its host bytes.
    bool anySetting = false;
    for (const QJsonValue &entry : setup.value(QStringLiteral("instances")).toArray()) {
        const QJsonObject settings = entry.toObject().value(QStringLiteral("settings")).toObject();
        for (auto it = settings.begin(); it != settings.end(); ++it) {
            if (!isHexPairs(it.value()))
                return false;
            anySetting = true;
        }
    }
    return anySetting;
}

bool Setup::loadObject(const QJsonObject &setup)
{
    const QString moduleName = setup.value(QStringLiteral("module")).toString();
    if (!moduleName.isEmpty() && moduleName != m_module.moduleName())
        addProblem(QStringLiteral("the setup was made for module \"%1\"; loading what fits")
                       .arg(moduleName));
    const bool hexForm = isHexForm(setup);
    const QJsonValue link = setup.value(QStringLiteral("link"));
    if (link.isObject())
        setLink(link.toObject());
    else if (!link.isUndefined())
        addProblem(QStringLiteral("\"link\" is not an object, skipped"));
    // Names the file gives that were in use, and the names the instances got instead.
    QHash<QString, QString> renamed;
    QSet<QString> namesGiven;

    const QJsonArray entries = setup.value(QStringLiteral("instances")).toArray();
    if (entries.size() > maxInstances)
        m_problems << QStringLiteral("the setup lists %1 instances; the first %2 are loaded, the "
                                     "rest skipped")
                          .arg(entries.size())
                          .arg(maxInstances);
    const int loading = std::min(int(entries.size()), maxInstances);
    for (int i = 0; i < loading; ++i) {
        if (!entries.at(i).isObject()) {
            addProblem(QStringLiteral("instance %1: not an object, skipped").arg(i + 1));
            continue;
        }
        const QJsonObject entry = entries.at(i).toObject();
        InstanceRequest request;
        request.type = entry.value(QStringLiteral("type")).toString();
        request.name = entry.value(QStringLiteral("name")).toString();
        request.settings = entry.value(QStringLiteral("settings"));
        request.hexForm = hexForm;
        const QString asked = request.name;
        const QString label = asked.isEmpty() ? QStringLiteral("instance %1").arg(i + 1) : asked;
        // A name the file gives twice is its first instance's: wires that name it go there.
        const bool givenBefore = !asked.isEmpty() && namesGiven.contains(asked);
        if (!asked.isEmpty())
            namesGiven.insert(asked);
        if (givenBefore
            && m_module.componentFactories.contains(ComponentBase::typeIdOf(request.type))) {
            request.name = m_module.uniqueInstanceName(ComponentBase::typeIdOf(request.type));
            addProblem(
                QStringLiteral("%1: the name is given twice in this setup, loaded as %2; wires "
                               "that name %1 go to the first")
                    .arg(asked, request.name));
        }
        QStringList problems;
        QString why;
        ComponentBase *instance
            = request.make(m_module, InstanceRequest::NameInUse::GetFreeName, &problems, &why);
        for (const QString &problem : qAsConst(problems))
            addProblem(problem);
        if (!instance) {
            addProblem(QStringLiteral("%1: %2, skipped").arg(label, why));
            continue;
        }
        m_created.append(instance);
        const QString made = *instance->instanceName.valuePtr;
        if (!givenBefore && !asked.isEmpty() && made != asked)
            renamed.insert(asked, made);
    }
    loadWires(setup.value(QStringLiteral("wires")), renamed);
    return true;
}

void Setup::loadWires(const QJsonValue &wires, const QHash<QString, QString> &renamed)
{
    if (wires.isUndefined())
        return;
    if (!wires.isArray()) {
        addProblem(QStringLiteral("\"wires\" is not a list, no wire was made"));
        return;
    }
    // An end names an instance of this file: one that was renamed on loading is found by its
    // new name, and one that was not loaded is not taken for an older instance of that name.
    QSet<QString> loaded;
    for (const ComponentBase *instance : qAsConst(m_created))
        loaded.insert(*instance->instanceName.valuePtr);
    const auto endOf = [&renamed](const QString &end) {
        const int dot = end.lastIndexOf(QLatin1Char('.'));
        if (dot <= 0)
            return end;
        const QString instance = end.left(dot);
        return renamed.value(instance, instance) + end.mid(dot);
    };
    const QJsonArray list = wires.toArray();
    if (list.size() > maxWires)
        m_problems << QStringLiteral("the setup lists %1 wires; the first %2 are made, the rest "
                                     "skipped")
                          .arg(list.size())
                          .arg(maxWires);
    const int making = std::min(int(list.size()), maxWires);
    for (int i = 0; i < making; ++i) {
        const QJsonObject entry = list.at(i).toObject();
        const QString from = entry.value(QStringLiteral("from")).toString();
        const QString to = entry.value(QStringLiteral("to")).toString();
        const QString label = QStringLiteral("wire %1 (%2 -> %3)").arg(i + 1).arg(from, to);
        if (from.isEmpty() || to.isEmpty()) {
            addProblem(QStringLiteral("%1: needs \"from\" and \"to\", skipped").arg(label));
            continue;
        }
        const QString fromEnd = endOf(from);
        const QString toEnd = endOf(to);
        bool known = true;
        for (const QString &end : { fromEnd, toEnd }) {
            const int dot = end.lastIndexOf(QLatin1Char('.'));
            if (dot > 0 && !loaded.contains(end.left(dot))) {
                addProblem(QStringLiteral("%1: no instance \"%2\" in this setup, skipped")
                               .arg(label, end.left(dot)));
                known = false;
                break;
            }
        }
        if (!known)
            continue;
        QString why;
        if (!m_module.wiring()->connectEndpoints(fromEnd, toEnd, &why)) {
            addProblem(QStringLiteral("%1: %2, skipped").arg(label, why));
            continue;
        }
        ++m_wiresMade;
    }
}
