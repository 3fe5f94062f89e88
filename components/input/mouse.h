#pragma once

#include "componentbase.h"
#include "connectionhelper.h"

// Links the host to the desktop cursor: "x" and "y" give its position on request, writes to
// "input_x" and "input_y" move it along one axis.
class Mouse : public ComponentBase
{
    Q_OBJECT
public:
    explicit Mouse(QObject *parent = nullptr);

    void onCreate() override;
    void onDestroy() override;
    void objectRequestEvent(QString name) override;
    void objectReceiveEvent(QString name) override;

private:
    ConnectionHelper m_connections;
    vyObject<float> m_inputX { 0.0f };
    vyObject<float> m_inputY { 0.0f };
    vyObject<float> m_x { 0.0f };
    vyObject<float> m_y { 0.0f };
};
