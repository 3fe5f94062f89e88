#pragma once

#include "componentbase.h"
#include "connectionhelper.h"

// Publishes every key press: "key" gets the Qt key value, "keyText" the key's short lower-case
// name (a, f1, space, up), which also goes to the component's log.
class Keyboard : public ComponentBase
{
    Q_OBJECT
public:
    explicit Keyboard(QObject *parent = nullptr);

    void onCreate() override;
    void onDestroy() override;

private:
    void keyPressed(unsigned int code);

    ConnectionHelper m_connections;
    vyObject<int> m_key { 0 };
    vyObject<QString> m_keyText;
};
