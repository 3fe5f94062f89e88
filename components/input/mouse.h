#pragma once

#include <memory>

#include "componentbase.h"
#include "connectionhelper.h"

class DesktopPointer;

// Links the host to the desktop cursor: "x" and "y" give its position on request, writes to
// "input_x" and "input_y" move it along one axis. While the display is away (see DesktopPointer)
// the log says so, requests give the last position known and writes move nothing.
class Mouse : public ComponentBase
{
    Q_OBJECT
public:
    explicit Mouse(QObject *parent = nullptr);
    ~Mouse() override;

    void onCreate() override;
    void onDestroy() override;
    void objectRequestEvent(QString name) override;
    void objectReceiveEvent(QString name) override;

private:
    DesktopPointer &pointer();

    ConnectionHelper m_connections;
    std::unique_ptr<DesktopPointer> m_pointer;
    vyObject<float> m_inputX { 0.0f };
    vyObject<float> m_inputY { 0.0f };
    vyObject<float> m_x { 0.0f };
    vyObject<float> m_y { 0.0f };
};
