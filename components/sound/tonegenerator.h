#pragma once

#include <memory>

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

    vyObject<int> m_delay;
    // Made by the first onCreate(), kept until the component goes.
    std::unique_ptr<QTimer> m_delayTimer;
    std::unique_ptr<QTimer> m_durationTimer;
};
