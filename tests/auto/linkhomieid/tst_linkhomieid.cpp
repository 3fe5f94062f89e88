#include <QtTest>

#include "homieid.h"

// Ids of nodes and properties from instance and object names.
class tst_LinkHomieId : public QObject
{
    Q_OBJECT
private slots:
    void fromName_data();
    void fromName();
    void collisions_data();
    void collisions();
    void validity_data();
    void validity();
};

void tst_LinkHomieId::fromName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("id");
    QTest::newRow("underscore") << "input_x"
                                << "input-x";
    QTest::newRow("upper case") << "AcceptWASD"
                                << "acceptwasd";
    QTest::newRow("space") << "Tone 1"
                           << "tone-1";
    QTest::newRow("already an id") << "tone-1"
                                   << "tone-1";
    QTest::newRow("digits only") << "42"
                                 << "42";
    QTest::newRow("run of others") << "a  _-. b"
                                   << "a-b";
    QTest::newRow("others at both ends") << "__Keys__"
                                         << "keys";
    QTest::newRow("dollar") << "$state"
                            << "state";
    QTest::newRow("slash and plus") << "a/b+c#"
                                    << "a-b-c";
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("Töne") << "t-ne";
    QTest::newRow("upper non-ASCII") << QString::fromUtf8("ÄPFEL") << "pfel";
    QTest::newRow("emoji between") << QString::fromUtf8("a\xF0\x9F\x8E\xB5"
                                                        "b")
                                   << "a-b";
    QTest::newRow("empty") << ""
                           << "fallback";
    QTest::newRow("nothing usable") << "___"
                                    << "fallback";
    QTest::newRow("only non-ASCII") << QString::fromUtf8("ü") << "fallback";
}

void tst_LinkHomieId::fromName()
{
    QFETCH(QString, name);
    QFETCH(QString, id);
    QCOMPARE(HomieId::of(name, QStringLiteral("fallback")), id);
    QVERIFY(HomieId::isValid(id));
}

void tst_LinkHomieId::collisions_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("distinct") << QStringList { "Tone 1", "Tone 2" }
                              << QStringList { "tone-1", "tone-2" };
    QTest::newRow("same id twice")
        << QStringList { "Tone 1", "tone_1" } << QStringList { "tone-1", "tone-1-2" };
    QTest::newRow("three") << QStringList { "x", "X", "x_" } << QStringList { "x", "x-2", "x-3" };
    QTest::newRow("taken suffix") << QStringList { "a", "a-2", "A" }
                                  << QStringList { "a", "a-2", "a-3" };
    QTest::newRow("suffix of a suffix")
        << QStringList { "a-2", "a", "A", "a 2" } << QStringList { "a-2", "a", "a-3", "a-2-2" };
    QTest::newRow("fallbacks") << QStringList { "", "__" }
                               << QStringList { "fallback", "fallback-2" };
}

void tst_LinkHomieId::collisions()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, ids);
    QSet<QString> used;
    QStringList made;
    for (const QString &name : names) {
        const QString id = HomieId::unique(HomieId::of(name, QStringLiteral("fallback")), used);
        used.insert(id);
        made << id;
    }
    QCOMPARE(made, ids);
}

void tst_LinkHomieId::validity_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "studio-pc" << true;
    QTest::newRow("digits") << "0" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("leading dash") << "-a" << false;
    QTest::newRow("trailing dash") << "a-" << false;
    QTest::newRow("upper case") << "Studio" << false;
    QTest::newRow("underscore") << "a_b" << false;
    QTest::newRow("dollar") << "$a" << false;
}

void tst_LinkHomieId::validity()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(HomieId::isValid(text), valid);
}

QTEST_GUILESS_MAIN(tst_LinkHomieId)
#include "tst_linkhomieid.moc"
