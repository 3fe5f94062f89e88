#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QtGlobal>

// The sine of the tone components, apart from any device: one sample, blocks of samples in an
// output's format, and the two steps every sample goes through (the phase reduction and the
// conversion to a 16-bit value).
//
// Sample `index` of a tone of `freq` Hz at `volume` percent, at `rate` samples per second, is
// sin(index * 6.283 * freq / rate) * volume * 32768 / 100, the phase in double precision and the
// rest in single precision. It is silence unless freq > 0 and rate > 0.
namespace ToneSynthesis {

// std::fmod(x, 2 pi), bit for bit, for any x.
double reducePhase(double x);

// A sample computed in single precision as a 16-bit value: the nearest integer, halves to even;
// values beyond the 16-bit range clip to its ends and NaN is silence.
qint16 clipSample(float value);

qint16 sample(qint32 index, float freq, float volume, int rate);

// Writes a 16-bit sample in the sample format of `format`, format.sampleSize() / 8 bytes at out:
// signed or unsigned integers of 8 to 32 bits or 32-bit floats, in either byte order. Any other
// format gets silence of its width.
void writeSample(char *out, qint16 value, const QAudioFormat &format);

// `frames` frames of the tone, from sample `index` on, in the channel count and sample format of
// `format` (every channel carries the same sample); the rate is `rate`, not the format's. Advances
// index by frames, wrapping from the largest to the most negative index. Empty, with index left
// alone, for no frames or for more than 1 GiB of bytes.
QByteArray synthesize(qint32 &index, int frames, float freq, float volume, int rate,
                      const QAudioFormat &format);

} // namespace ToneSynthesis
