#include "peaklevel.h"

#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace PeakLevel {

namespace {

// Integer samples of 1 to 4 bytes, as a signed excursion from the midpoint over half the range.
double integerPeak(const uchar *p, int byteCount, int width, bool isSigned, bool bigEndian)
{
    const qint64 half = qint64(1) << (8 * width - 1);
    const double scale = 1.0 / double(half);
    qint64 top = 0;
    for (int i = 0; i + width <= byteCount; i += width) {
        quint64 u = 0;
        for (int b = 0; b < width; ++b) {
            const int shift = 8 * (bigEndian ? width - 1 - b : b);
            u |= quint64(p[i + b]) << shift;
        }
        const qint64 v
            = isSigned ? (qint64(u) >= half ? qint64(u) - 2 * half : qint64(u)) : qint64(u) - half;
        if (v > top)
            top = v;
    }
    return double(top) * scale;
}

// The same for signed 16-bit samples in the machine's own byte order, the format the media player
// decodes to: eight samples at a time where the processor offers it, so a buffer is scanned at
// about the speed it can be copied.
double nativeInt16Peak(const uchar *p, int byteCount)
{
    const int count = byteCount / 2;
    int i = 0;
    qint16 top = 0;
#ifdef __SSE2__
    __m128i top0 = _mm_setzero_si128();
    __m128i top1 = _mm_setzero_si128();
    __m128i top2 = _mm_setzero_si128();
    __m128i top3 = _mm_setzero_si128();
    for (; i + 32 <= count; i += 32) {
        const auto *v = reinterpret_cast<const __m128i *>(p + 2 * i);
        top0 = _mm_max_epi16(top0, _mm_loadu_si128(v));
        top1 = _mm_max_epi16(top1, _mm_loadu_si128(v + 1));
        top2 = _mm_max_epi16(top2, _mm_loadu_si128(v + 2));
        top3 = _mm_max_epi16(top3, _mm_loadu_si128(v + 3));
    }
    __m128i all = _mm_max_epi16(_mm_max_epi16(top0, top1), _mm_max_epi16(top2, top3));
    all = _mm_max_epi16(all, _mm_srli_si128(all, 8));
    all = _mm_max_epi16(all, _mm_srli_si128(all, 4));
    all = _mm_max_epi16(all, _mm_srli_si128(all, 2));
    top = qint16(_mm_cvtsi128_si32(all) & 0xffff);
#endif
    for (; i < count; ++i) {
        qint16 v;
        std::memcpy(&v, p + 2 * i, 2);
        if (v > top)
            top = v;
    }
    return double(top) / 32768.0;
}

template <typename F> double floatPeak(const uchar *p, int byteCount, bool bigEndian)
{
    double top = 0.0;
    for (int i = 0; i + int(sizeof(F)) <= byteCount; i += int(sizeof(F))) {
        uchar raw[sizeof(F)];
        for (int b = 0; b < int(sizeof(F)); ++b)
            raw[b] = bigEndian == (Q_BYTE_ORDER == Q_BIG_ENDIAN) ? p[i + b]
                                                                 : p[i + int(sizeof(F)) - 1 - b];
        F v;
        std::memcpy(&v, raw, sizeof v);
        // NaN compares false and never becomes the peak.
        if (double(v) > top)
            top = double(v);
    }
    // Float samples beyond full scale clip on output; the level says full scale.
    return std::fmin(top, 1.0);
}

} // namespace

double of(const QAudioFormat &format, const QByteArray &bytes)
{
    return of(format, bytes.constData(), bytes.size());
}

double of(const QAudioFormat &format, const void *data, int byteCount)
{
    if (!data || byteCount <= 0)
        return 0.0;
    const auto *p = static_cast<const uchar *>(data);
    const bool bigEndian = format.byteOrder() == QAudioFormat::BigEndian;
    const int size = format.sampleSize();
    switch (format.sampleType()) {
    case QAudioFormat::SignedInt:
    case QAudioFormat::UnSignedInt:
        if (size == 16 && format.sampleType() == QAudioFormat::SignedInt
            && bigEndian == (Q_BYTE_ORDER == Q_BIG_ENDIAN))
            return nativeInt16Peak(p, byteCount);
        if (size == 8 || size == 16 || size == 24 || size == 32)
            return integerPeak(p, byteCount, size / 8,
                               format.sampleType() == QAudioFormat::SignedInt, bigEndian);
        break;
    case QAudioFormat::Float:
        if (size == 32)
            return floatPeak<float>(p, byteCount, bigEndian);
        if (size == 64)
            return floatPeak<double>(p, byteCount, bigEndian);
        break;
    case QAudioFormat::Unknown:
        break;
    }
    // A format we cannot read says nothing about the level.
    return 0.0;
}

} // namespace PeakLevel
