#pragma once

#include "tonegeneratorbase.h"

class QTimer;

// Sounds a tone while "trigger" is true: continuously with "delay" 0, otherwise as a pattern of
// "duration" ms of tone and "delay" ms of pause.
class ToneGenerator : public ToneGeneratorBase
{
    Q_OBJECT
public:
    explicit ToneGenerator(QObject *parent = nullptr);
    ~ToneGenerator() override;

    void onCreate() override;
    void onDestroy() override;
    void objectReceiveEvent(QString name) override;

private:
    void delayElapsed();
    void durationElapsed();

    vyObject<int> delay;
    QTimer *delayTimer = nullptr;
    QTimer *durationTimer = nullptr;
};
