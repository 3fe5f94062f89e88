#include <QJsonDocument>
#include <QSerialPortInfo>
#include <QSignalSpy>
#include <QTest>

#include <climits>

#include "componentbase.h"
#include "serialsettings.h"

class TestSerialSettings : public QObject
{
    Q_OBJECT
private slots:
    void lists_data();
    void lists();
    void choiceValue_data();
    void choiceValue();
    void prepareChoiceSetting_data();
    void prepareChoiceSetting();
    void portChoice();
    void stringListSpecial();
};

void TestSerialSettings::lists_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QStringList>("expected");

    // Declaration order of QSerialPort's enumerations, the closing Unknown... key included.
    QTest::newRow("baud rates") << baudRateNames
                                << QStringList { "Baud1200",  "Baud2400",   "Baud4800",
                                                 "Baud9600",  "Baud19200",  "Baud38400",
                                                 "Baud57600", "Baud115200", "UnknownBaud" };
    QTest::newRow("data bits") << dataBitsNames
                               << QStringList { "Data5", "Data6", "Data7", "Data8",
                                                "UnknownDataBits" };
    QTest::newRow("parity") << parityNames
                            << QStringList { "NoParity",    "EvenParity", "OddParity",
                                             "SpaceParity", "MarkParity", "UnknownParity" };
    QTest::newRow("stop bits: declaration order, not value order")
        << stopBitsNames
        << QStringList { "OneStop", "OneAndHalfStop", "TwoStop", "UnknownStopBits" };
    QTest::newRow("flow control") << flowControlNames
                                  << QStringList { "NoFlowControl", "HardwareControl",
                                                   "SoftwareControl", "UnknownFlowControl" };
    QTest::newRow("unknown enumerator gives no keys")
        << serialEnumKeys("NoSuchEnum") << QStringList();
    // The choices a port can be set to.
    QTest::newRow("data bits without unknown")
        << withoutUnknown(dataBitsNames) << QStringList { "Data5", "Data6", "Data7", "Data8" };
    QTest::newRow("flow control without unknown")
        << withoutUnknown(flowControlNames)
        << QStringList { "NoFlowControl", "HardwareControl", "SoftwareControl" };
}

void TestSerialSettings::lists()
{
    QFETCH(QStringList, list);
    QFETCH(QStringList, expected);
    QCOMPARE(list, expected);
}

void TestSerialSettings::choiceValue_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QByteArray>("enumerator");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("expected");

    QTest::newRow("baud index 0") << baudRateNames << QByteArray("BaudRate") << 0 << 1200;
    QTest::newRow("baud index 3") << baudRateNames << QByteArray("BaudRate") << 3 << 9600;
    QTest::newRow("baud index 7") << baudRateNames << QByteArray("BaudRate") << 7 << 115200;
    QTest::newRow("baud index 8 is unknown") << baudRateNames << QByteArray("BaudRate") << 8 << -1;
    QTest::newRow("data bits index 0") << dataBitsNames << QByteArray("DataBits") << 0 << 5;
    QTest::newRow("data bits index 3") << dataBitsNames << QByteArray("DataBits") << 3 << 8;
    QTest::newRow("data bits unknown") << dataBitsNames << QByteArray("DataBits") << 4 << -1;
    QTest::newRow("one stop bit") << stopBitsNames << QByteArray("StopBits") << 0 << 1;
    QTest::newRow("one and a half stop bits") << stopBitsNames << QByteArray("StopBits") << 1 << 3;
    QTest::newRow("two stop bits") << stopBitsNames << QByteArray("StopBits") << 2 << 2;
    QTest::newRow("stop bits unknown") << stopBitsNames << QByteArray("StopBits") << 3 << -1;
    QTest::newRow("no parity") << parityNames << QByteArray("Parity") << 0 << 0;
    QTest::newRow("even parity skips 1") << parityNames << QByteArray("Parity") << 1 << 2;
    QTest::newRow("odd parity") << parityNames << QByteArray("Parity") << 2 << 3;
    QTest::newRow("space parity") << parityNames << QByteArray("Parity") << 3 << 4;
    QTest::newRow("mark parity") << parityNames << QByteArray("Parity") << 4 << 5;
    QTest::newRow("parity unknown") << parityNames << QByteArray("Parity") << 5 << -1;
    QTest::newRow("hardware flow control")
        << flowControlNames << QByteArray("FlowControl") << 1 << 1;
    QTest::newRow("software flow control")
        << flowControlNames << QByteArray("FlowControl") << 2 << 2;
    QTest::newRow("flow control unknown")
        << flowControlNames << QByteArray("FlowControl") << 3 << -1;

    // Outside the list: the enumerator's first value, and nothing outside the list is read.
    QTest::newRow("baud index 9") << baudRateNames << QByteArray("BaudRate") << 9 << 1200;
    QTest::newRow("baud index -1") << baudRateNames << QByteArray("BaudRate") << -1 << 1200;
    QTest::newRow("data bits index INT_MIN")
        << dataBitsNames << QByteArray("DataBits") << INT_MIN << 5;
    QTest::newRow("stop bits index INT_MAX")
        << stopBitsNames << QByteArray("StopBits") << INT_MAX << 1;
    QTest::newRow("parity of an empty list") << QStringList() << QByteArray("Parity") << 0 << 0;
    // A name the enumerator lacks: its first value.
    QTest::newRow("unknown name") << QStringList { "Baud9600", "Baud300" } << QByteArray("BaudRate")
                                  << 1 << 1200;
    QTest::newRow("name of another enumerator")
        << QStringList { "TwoStop" } << QByteArray("FlowControl") << 0 << 0;
    QTest::newRow("unknown enumerator")
        << QStringList { "Baud9600" } << QByteArray("NoSuchEnum") << 0 << -1;
}

void TestSerialSettings::choiceValue()
{
    QFETCH(QStringList, names);
    QFETCH(QByteArray, enumerator);
    QFETCH(int, index);
    QFETCH(int, expected);
    QCOMPARE(::choiceValue(names, enumerator.constData(), index), expected);
}

void TestSerialSettings::prepareChoiceSetting_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("initial");
    QTest::addColumn<QByteArray>("stringList");
    QTest::addColumn<QByteArray>("maximum");

    // Ints travel as four little-endian bytes; a string list as its names joined by commas.
    QTest::newRow("baud rates at 3")
        << baudRateNames << 3
        << QByteArray("Baud1200,Baud2400,Baud4800,Baud9600,Baud19200,Baud38400,Baud57600,"
                      "Baud115200,UnknownBaud")
        << QByteArray::fromHex("08000000");
    QTest::newRow("stop bits at 0")
        << stopBitsNames << 0 << QByteArray("OneStop,OneAndHalfStop,TwoStop,UnknownStopBits")
        << QByteArray::fromHex("03000000");
    QTest::newRow("empty list") << QStringList() << 0 << QByteArray()
                                << QByteArray::fromHex("ffffffff");
}

void TestSerialSettings::prepareChoiceSetting()
{
    QFETCH(QStringList, names);
    QFETCH(int, initial);
    QFETCH(QByteArray, stringList);
    QFETCH(QByteArray, maximum);

    ComponentBase component(QStringLiteral("Holder"), QString());
    QSignalSpy published(&component, &ComponentBase::published);
    vyObject<int> setting(-7);
    ::prepareChoiceSetting(component, setting, QStringLiteral("choice"), names, initial);

    QCOMPARE(component.object(QStringLiteral("choice")), &setting);
    QCOMPARE(int(setting.flags), 0xE);
    const QByteArray initialBytes = QByteArray(1, char(initial)) + QByteArray(3, '\0');
    const struct
    {
        ObjectBase::MetaValue code;
        QByteArray bytes;
    } reads[] = {
        { ObjectBase::Value, initialBytes },
        { ObjectBase::StringList, stringList },
        { ObjectBase::Minimum, QByteArray::fromHex("00000000") },
        { ObjectBase::Maximum, maximum },
        { ObjectBase::Default, initialBytes },
    };
    for (const auto &read : reads) {
        QByteArray out;
        QVERIFY2(setting.getMetaValue(out, read.code), qPrintable(QString::number(read.code)));
        QCOMPARE(out.toHex(), read.bytes.toHex());
    }
    // Preparing publishes nothing.
    QCOMPARE(published.count(), 0);
}

void TestSerialSettings::portChoice()
{
    // The machine's own list, taken independently of the code under test.
    QStringList quoted;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        quoted.append(QLatin1Char('"') + info.portName() + QLatin1Char('"'));
    const QString expected = QStringLiteral("{\"specialType\":\"StringList\",\"stringList\":[")
        + quoted.join(QLatin1Char(',')) + QStringLiteral("]}");
    QCOMPARE(portChoiceSpecial(), expected);
}

void TestSerialSettings::stringListSpecial()
{
    QCOMPARE(::stringListSpecial({}),
             QStringLiteral("{\"specialType\":\"StringList\",\"stringList\":[]}"));
    // JSON escapes what a port name or serial number may hold.
    QCOMPARE(::stringListSpecial({ "ttyACM0", "2341:0043:8\"5" }),
             QStringLiteral("{\"specialType\":\"StringList\",\"stringList\":"
                            "[\"ttyACM0\",\"2341:0043:8\\\"5\"]}"));
}

QTEST_GUILESS_MAIN(TestSerialSettings)
#include "tst_serialsettings.moc"
