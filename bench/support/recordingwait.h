#ifndef RECORDINGWAIT_H
#define RECORDINGWAIT_H

class PulseServer;

// Runs the event loop until the recorder of a private audio server has taken some more sound.
class RecordingWait
{
public:
    // Until it holds ms more milliseconds than at mark (a recordedCount()), or 20 s have passed.
    static void until(PulseServer &pulse, int mark, double ms);
};

#endif // RECORDINGWAIT_H
