#include <QtTest>

#include <QLibrary>
#include <QPluginLoader>

#include "modulebaselibrkv.h"

namespace {

// The host's view of a module: the interface cast yields the module object.
ModuleBaseLibRKV *asModule(QObject *object)
{
    return static_cast<ModuleBaseLibRKV *>(object->qt_metacast(ModuleBaseLibRKV_iid));
}

} // namespace

// Loads the built plugin the way a framework host does and checks its entry points.
class tst_Plugin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void metadata();
    void rawMetadataBlock();
    void instanceIsKeptUntilDeleted();
    void interfaceCast();

private:
    QPluginLoader m_loader;
    QLibrary m_library;
};

void tst_Plugin::initTestCase()
{
    const QString path = QStringLiteral(VY_PLUGIN_PATH);
    QVERIFY(QFileInfo(path).isAbsolute());
    m_loader.setFileName(path);
    QVERIFY2(m_loader.load(), qPrintable(m_loader.errorString()));
    m_library.setFileName(path);
    QVERIFY2(m_library.load(), qPrintable(m_library.errorString()));
}

void tst_Plugin::metadata()
{
    const QJsonObject meta = m_loader.metaData();
    QCOMPARE(meta.value("IID").toString(), QStringLiteral("vyrna.Qt.vyPlugin"));
    QCOMPARE(meta.value("className").toString(), QStringLiteral("vyPeriphery"));
    QCOMPARE(meta.value("debug").toBool(), false);
}

void tst_Plugin::rawMetadataBlock()
{
    using Query = const char *(*)();
    auto query = reinterpret_cast<Query>(m_library.resolve("qt_plugin_query_metadata"));
    QVERIFY(query);
    const char *block = query();
    QCOMPARE(query(), block);
    QByteArray expected("QTMETADATA !");
    // Format 0, Qt 5, this Qt's minor version, release build with no extra instruction set.
    expected += char(0);
    expected += char(QT_VERSION_MAJOR);
    expected += char(QT_VERSION_MINOR);
    expected += char(0);
    expected += QByteArray::fromHex("bf0271") + "vyrna.Qt.vyPlugin";
    expected += QByteArray::fromHex("036b") + "vyPeriphery";
    expected += char(0xff);
    QCOMPARE(QByteArray(block, expected.size()).toHex(), expected.toHex());
}

void tst_Plugin::instanceIsKeptUntilDeleted()
{
    using Instance = QObject *(*)();
    auto instance = reinterpret_cast<Instance>(m_library.resolve("qt_plugin_instance"));
    QVERIFY(instance);
    QObject *first = instance();
    QVERIFY(first);
    QCOMPARE(instance(), first);
    QCOMPARE(m_loader.instance(), first);
    QCOMPARE(QString(first->metaObject()->className()), QStringLiteral("vyPeriphery"));
    QCOMPARE(QString(first->metaObject()->superClass()->className()),
             QStringLiteral("ModuleBaseAppRKV"));
    const QList<uint> firstTypes = asModule(first)->componentTypeIds;

    delete first;
    QObject *second = instance();
    QVERIFY(second);
    QCOMPARE(QString(second->metaObject()->className()), QStringLiteral("vyPeriphery"));
    ModuleBaseLibRKV *module = asModule(second);
    QVERIFY(module);
    QCOMPARE(module->moduleName(), QStringLiteral("vyPeriphery"));
    QCOMPARE(module->host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(module->port(), QStringLiteral("8080"));
    QCOMPARE(module->icon(), QStringLiteral(":/images/vyPeriphery.png"));
    QCOMPARE(module->componentTypeIds, firstTypes);
    QCOMPARE(module->componentPrototypes.size(), firstTypes.size());
    QCOMPARE(module->componentFactories.size(), firstTypes.size());
    for (const uint id : firstTypes) {
        QVERIFY(module->componentPrototypes.value(id));
        QVERIFY(module->componentFactories.value(id));
    }
}

void tst_Plugin::interfaceCast()
{
    QObject *module = m_loader.instance();
    QVERIFY(module);
    QCOMPARE(module->qt_metacast("vy.ModuleBaseLibRKV/1.0"), static_cast<void *>(module));
    QCOMPARE(module->qt_metacast("vyPeriphery"), static_cast<void *>(module));
    QCOMPARE(module->qt_metacast(nullptr), nullptr);
    QCOMPARE(module->qt_metacast("no.such.Interface"), nullptr);
}

QTEST_MAIN(tst_Plugin)
#include "tst_plugin.moc"
