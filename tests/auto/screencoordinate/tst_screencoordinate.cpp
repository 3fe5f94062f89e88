#include <QtTest>

#include <cmath>
#include <limits>
#include <optional>

#include "screencoordinate.h"

// Where a written coordinate moves the cursor, before the window system clamps it to the screen.
class tst_ScreenCoordinate : public QObject
{
    Q_OBJECT

private slots:
    void screenCoordinate_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("expected");

        const int max = std::numeric_limits<int>::max();
        const int min = std::numeric_limits<int>::min();
        QTest::newRow("positive fraction") << 100.9f << 100;
        QTest::newRow("negative fraction") << -3.7f << -3;
        QTest::newRow("minus one half") << -0.5f << 0;
        QTest::newRow("largest float below 2^31") << 2147483520.0f << 2147483520;
        QTest::newRow("2^31") << 2147483648.0f << max;
        QTest::newRow("-2^31") << -2147483648.0f << min;
        QTest::newRow("below -2^31") << -2147483904.0f << min;
        QTest::newRow("+inf") << std::numeric_limits<float>::infinity() << max;
        QTest::newRow("-inf") << -std::numeric_limits<float>::infinity() << min;
    }

    void screenCoordinate()
    {
        QFETCH(float, value);
        QFETCH(int, expected);
        QCOMPARE(::screenCoordinate(value), std::optional<int>(expected));
    }

    void notANumber() { QCOMPARE(::screenCoordinate(std::nanf("")), std::optional<int>()); }
};

QTEST_APPLESS_MAIN(tst_ScreenCoordinate)
#include "tst_screencoordinate.moc"
