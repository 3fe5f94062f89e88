#pragma once

#include <QAudioFormat>
#include <QByteArray>

// The level of a buffer of decoded sound, as the audio player reports it.
namespace PeakLevel {

// Largest positive excursion of the samples in data, as a fraction of full scale, read in the
// sample type, size and byte order of format; all channels alike, a trailing partial sample
// ignored. Integer samples of 8 to 32 bits give v / 2^(bits - 1) for the largest value v above
// the midpoint (unsigned ones are centred first), so that signed 16-bit v gives exactly v * 2^-15;
// 32- and 64-bit floats give their largest value, at most 1.0 (NaN is never the largest). 0.0
// when no sample is above the midpoint or the format cannot be read.
double of(const QAudioFormat &format, const void *data, int byteCount);
double of(const QAudioFormat &format, const QByteArray &bytes);

} // namespace PeakLevel
