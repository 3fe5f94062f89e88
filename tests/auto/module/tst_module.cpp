#include <QtTest>

#include <QFile>

#include "componentbase.h"
#include "vyperiphery.h"

// The module as a host finds it: identity, the registry in its order, factories, meta-objects
// and the embedded images.
class tst_Module : public QObject
{
    Q_OBJECT
private slots:
    void identity();
    void registry_data();
    void registry();
    void factories();
    void metaObjects();
    void images_data();
    void images();
};

namespace {

const QStringList typeNames{"Mouse",     "ToneGenerator",  "Beeper",   "AudioPlayer",
                            "ComPortIO", "HttpGetRequest", "Keyboard", "KeyboardArrows"};

} // namespace

void tst_Module::identity()
{
    vyPeriphery module;
    QCOMPARE(module.moduleName(), QStringLiteral("vyPeriphery"));
    QCOMPARE(module.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(module.port(), QStringLiteral("8080"));
    QCOMPARE(module.icon(), QStringLiteral(":/images/vyPeriphery.png"));
    QCOMPARE(module.parent(), nullptr);
}

void tst_Module::registry_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("icon");
    const QStringList descriptions{"Provides and sets cursor position",
                                   "Tone generator",
                                   "Beeper",
                                   "Plays WAV and MP3 files",
                                   "ComPort input/output",
                                   "HttpGetRequest",
                                   "Triggered by keyboard button press events",
                                   "Generated triggers on arrow or WASD keys"};
    const QStringList icons{":/images/mouse.svg", "", "", ":/images/music.svg",
                            ":/images/serial-port.svg", "", ":/images/keyboard.svg",
                            ":/images/gamepad.svg"};
    for (int i = 0; i < typeNames.size(); ++i)
        QTest::newRow(qPrintable(typeNames[i])) << i << typeNames[i] << descriptions[i] << icons[i];
}

void tst_Module::registry()
{
    QFETCH(int, index);
    QFETCH(QString, type);
    QFETCH(QString, description);
    QFETCH(QString, icon);
    vyPeriphery module;
    QCOMPARE(module.componentTypeIds.size(), typeNames.size());
    QCOMPARE(module.componentPrototypes.size(), typeNames.size());
    QCOMPARE(module.componentFactories.size(), typeNames.size());
    const uint id = module.componentTypeIds.at(index);
    QCOMPARE(id, ComponentBase::typeIdOf(type));
    ComponentBase *prototype = module.componentPrototypes.value(id);
    QVERIFY(prototype);
    QVERIFY(module.componentFactories.value(id));
    QCOMPARE(prototype->parent(), nullptr);
    QCOMPARE(prototype->typeName(), type);
    QCOMPARE(prototype->typeId, id);
    QCOMPARE(*prototype->description.valuePtr, description);
    QCOMPARE(prototype->icon(), icon);
    QVERIFY(prototype->instanceName.value.isEmpty());
}

void tst_Module::factories()
{
    vyPeriphery module;
    for (const uint id : qAsConst(module.componentTypeIds)) {
        const ComponentFactory factory = module.componentFactories.value(id);
        std::unique_ptr<ComponentBase> unnamed(factory(QString()));
        QCOMPARE(unnamed->typeId, id);
        QCOMPARE(unnamed->parent(), nullptr);
        QVERIFY(unnamed->instanceName.value.isEmpty());
        QVERIFY(unnamed.get() != module.componentPrototypes.value(id));
        std::unique_ptr<ComponentBase> named(factory(QStringLiteral("n1")));
        QCOMPARE(*named->instanceName.valuePtr, QStringLiteral("n1"));
        // A fresh instance holds the same objects as the prototype, in the same order.
        QCOMPARE(named->objects().size(), module.componentPrototypes.value(id)->objects().size());
    }
}

void tst_Module::metaObjects()
{
    vyPeriphery module;
    QCOMPARE(module.qt_metacast("vy.ModuleBaseLibRKV/1.0"), static_cast<void *>(&module));
    QCOMPARE(module.qt_metacast(nullptr), nullptr);
    for (const uint id : qAsConst(module.componentTypeIds)) {
        ComponentBase *prototype = module.componentPrototypes.value(id);
        const QString className = prototype->metaObject()->className();
        if (prototype->typeName() == "HttpGetRequest") {
            // No meta-object of its own: Qt sees it as the base.
            QCOMPARE(className, QStringLiteral("ComponentBase"));
            QCOMPARE(prototype->qt_metacast("HttpGetRequest"), nullptr);
        } else {
            QCOMPARE(className, prototype->typeName());
            QCOMPARE(prototype->qt_metacast(qPrintable(className)), static_cast<void *>(prototype));
        }
        QVERIFY(prototype->qt_metacast("ComponentBase"));
    }
    ComponentBase *tone = module.componentPrototypes.value(ComponentBase::typeIdOf("ToneGenerator"));
    QVERIFY(tone->qt_metacast("ToneGeneratorBase"));
    QCOMPARE(QString(tone->metaObject()->superClass()->className()),
             QStringLiteral("ToneGeneratorBase"));
}

void tst_Module::images_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("size");
    QTest::newRow("video-input-component") << ":/images/video-input-component.svg" << 679;
    QTest::newRow("gamepad") << ":/images/gamepad.svg" << 403;
    QTest::newRow("keyboard") << ":/images/keyboard.svg" << 560;
    QTest::newRow("serial-port") << ":/images/serial-port.svg" << 375;
    QTest::newRow("music") << ":/images/music.svg" << 515;
    QTest::newRow("mouse") << ":/images/mouse.svg" << 559;
    QTest::newRow("ico") << ":/images/vyPeriphery.ico" << 22486;
    QTest::newRow("png") << ":/images/vyPeriphery.png" << 2156;
}

void tst_Module::images()
{
    QFETCH(QString, path);
    QFETCH(int, size);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().size(), size);
    QFileInfo info(path);
    // Only the icon file is stored compressed (zlib, the only algorithm Qt 5 reads everywhere).
    QCOMPARE(QResource(path).compressionAlgorithm() != QResource::NoCompression,
             path.endsWith(".ico"));
    if (path.endsWith(".ico"))
        QCOMPARE(QResource(path).compressionAlgorithm(), QResource::ZlibCompression);
    if (path.endsWith(".png")) {
        QImage image(path);
        QCOMPARE(image.size(), QSize(48, 48));
        QVERIFY(image.hasAlphaChannel());
    }
}

QTEST_MAIN(tst_Module)
#include "tst_module.moc"
