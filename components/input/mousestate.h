#pragma once

#include <QElapsedTimer>
#include <QPoint>

#include <memory>

#include "componentbase.h"
#include "connectionhelper.h"

class DesktopPointer;
class QTimer;
struct PointerInput;

// Follows the pointer without being read: "x" and "y" when it moves, at most "rate" times a
// second; "left", "middle" and "right" when a button changes; "wheel" and "hwheel" as the steps
// turned since the last publication (up and right positive); the screen size; and "capture",
// whether the whole desktop or only this program's windows are seen. While the display is away
// (see GlobalKeyboard and DesktopPointer) the log says so and nothing is published; when it is
// back, the screen size and the position are published as they are then.
class MouseState : public ComponentBase
{
    Q_OBJECT
public:
    explicit MouseState(QObject *parent = nullptr);
    ~MouseState() override;

    void onCreate() override;
    void onDestroy() override;

private:
    void pointerInput(const PointerInput &input);
    void schedule();
    void flush();
    void publishScreen();
    int intervalMs();
    void updateDisplay();

    ConnectionHelper m_connections;
    std::unique_ptr<QTimer> m_timer;
    std::unique_ptr<DesktopPointer> m_pointer;
    bool m_displayAway = false;
    QElapsedTimer m_sinceFlush;
    bool m_created = false;
    bool m_moved = false;
    QPoint m_position;
    int m_wheelSteps = 0;
    int m_hwheelSteps = 0;

    vyObject<float> m_x { 0.0f };
    vyObject<float> m_y { 0.0f };
    vyObject<bool> m_left { false };
    vyObject<bool> m_middle { false };
    vyObject<bool> m_right { false };
    vyObject<int> m_wheel { 0 };
    vyObject<int> m_hwheel { 0 };
    vyObject<int> m_screenWidth { 0 };
    vyObject<int> m_screenHeight { 0 };
    vyObject<QString> m_capture;
    // Publications of the position per second at most; 60 is the default.
    vyObject<int> m_rate { 60 };
};
