#pragma once

#include <QtGlobal>

#include <vector>

// The waves of Oscillator, apart from any device: stereo signed 16-bit frames of a sine, square,
// triangle, sawtooth or white noise, with gain and frequency ramps so that nothing clicks.
//
// Square, triangle and sawtooth are read from tables that hold only the harmonics below 0.45 times
// the rate for the frequency played (one table per band of harmonic counts), so nothing folds back
// from above half the rate. The phase is an accumulator: a new frequency goes on from the phase
// reached. The values are taken up at the start of each block of blockFrames frames: a change of
// gain (volume, pan, on) ramps linearly over "attack" ms when it rises and "release" ms when it
// falls, a new frequency glides linearly over "attack" ms, a new waveform is cross-faded over
// "attack" ms.
//
// The state at the start of each block of the last keptBlocks is kept, so that the frames from a
// block on can be rendered again with new values, going on from what was rendered before it.
class OscillatorSynthesis
{
public:
    enum Waveform { Sine, Square, Triangle, Sawtooth, Noise };
    static constexpr int waveformCount = 5;
    static constexpr int blockFrames = 240;
    static constexpr int keptBlocks = 512;

    // Values out of range are taken as their nearest bound; NaN as 0 (freq 0 is silence, since a
    // standing phase would be a constant offset).
    struct Params
    {
        int waveform = Sine;
        float freq = 440.0f; // Hz, up to 0.45 * rate
        float volume = 50.0f; // % of full scale amplitude, 0..100
        float pan = 0.0f; // -1 left .. 1 right, equal power: cos and sin of (pan + 1) * pi / 4
        float attackMs = 5.0f; // 0..10000
        float releaseMs = 5.0f; // 0..10000
        bool on = false;
    };

    explicit OscillatorSynthesis(int rate = 48000);

    int rate() const { return m_rate; }
    // The next frame render() gives.
    qint64 position() const { return m_position; }
    // Starts anew at frame 0: silence ramping up to the values of the first block, phase 0.
    void reset();
    // Renders `frames` interleaved stereo frames (left, right) from position() on, taking up
    // `params` at each block start.
    void render(qint16 *out, int frames, const Params &params);
    // Goes back (or on) to `frame`: the state kept at its block start, then the frames up to it
    // rendered again with the values they had. False, with nothing changed, where that state is
    // not kept.
    bool seek(qint64 frame);
    // The frame from which the sound is silent for good ("on" false and released), or -1.
    qint64 endFrame() const { return m_endFrame; }

private:
    struct Ramp
    {
        double value = 0;
        double step = 0;
        int left = 0;
        double target = 0;
        void start(double to, int frames);
        bool moving() const { return left > 0; }
        void advance(int frames);
    };
    struct State
    {
        qint64 frame = -1;
        quint32 phase = 0; // a whole turn is 2^32
        Ramp freq;
        Ramp gain[2];
        Ramp fade; // 0: the old waveform, 1: the new one
        int waveform = Sine;
        int oldWaveform = Sine;
        quint32 noise = 0x9e3779b9u;
        bool started = false;
        Params applied;
    };

    void takeUp(const Params &params);
    void renderPart(qint16 *out, int frames);

    int m_rate;
    qint64 m_position = 0;
    qint64 m_endFrame = -1;
    State m_state;
    std::vector<State> m_kept;
};
