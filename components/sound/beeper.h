#pragma once

#include <memory>

#include "tonegeneratorbase.h"

class QTimer;

// One tone of "duration" ms for every "trigger" true; "trigger" false ends it at once.
class Beeper : public ToneGeneratorBase
{
    Q_OBJECT
public:
    explicit Beeper(QObject *parent = nullptr);
    ~Beeper() override;

    void onCreate() override;
    void onDestroy() override;
    void objectReceiveEvent(QString name) override;

private:
    void durationElapsed();

    // Made by the first onCreate(), kept until the component goes.
    std::unique_ptr<QTimer> m_durationTimer;
};
