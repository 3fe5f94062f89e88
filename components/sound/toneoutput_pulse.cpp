// The tone stream on the audio server's own client library (PulseAudio's libpulse).
//
// The stream queues half a second and the server asks for more in steps of 100 ms, so the process
// wakes about ten times a second while a tone plays and may be held off the CPU for 400 ms without
// a gap. The library's event thread answers those requests and synthesises the samples itself;
// the component's thread hands the source its values through atomics and wakes it through an
// eventfd, and the event thread then rewrites what it queued (a write at a negative offset
// replaces queued samples, and the server has its sink render the replaced part again), so a
// change is heard as soon as the sink plays on, not after the queue has drained. A source whose
// samples are a pure function of their index (the sine) has everything rewritten; a source with
// state of its own (the ramps of Oscillator) is rewritten from the frame being played, which the
// server is asked for first, so that what follows goes on from what was really heard.

#include "toneoutput.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "tonesource.h"

namespace {

// The queue: longer than the pauses measured on a busy machine (up to about 200 ms in which the
// process got no CPU), with room for the refill after one.
constexpr int queueMs = 500;
// The server asks for more once this much has played.
constexpr int requestMs = 100;
// What the server has the sink render ahead for this stream: the queue less two requests. A
// change rewrites that much on top of the queue, so the sink can render it again.
constexpr int renderAheadMs = queueMs - 2 * requestMs;
// A server that does not answer within this time counts as absent.
constexpr pa_usec_t answerTimeoutUs = 3 * PA_USEC_PER_SEC;
// A rewrite from the frame being played starts this far after it: the write still has to reach
// the server, and meanwhile the sink plays on and renders its next block (a null sink under a
// recorder of 20 ms renders 20 ms at once), which it can no longer take back. With 4 ms the
// recording of the tests showed the splice; 25 ms keeps a change within 50 ms of its write.
constexpr int heardMarginMs = 25;

// One connection to the server for the whole process, with the library's event thread; every tone
// output shares it, and it closes when the last one goes. Its operations are called from the
// component's thread; those marked "locked" with the event loop's lock held.
class PulseConnection
{
public:
    // A connection whose context answers; null when no server does.
    static std::shared_ptr<PulseConnection> acquire();
    ~PulseConnection();

    pa_threaded_mainloop *loop() const { return m_loop; }
    pa_mainloop_api *api() const { return pa_threaded_mainloop_get_api(m_loop); }
    // Locked. The context, connected again if the server went away since.
    pa_context *readyContext();
    // Locked. Waits on the event loop until done() holds; false when the server takes longer
    // than answerTimeoutUs.
    bool waitFor(const std::function<bool()> &done);

private:
    PulseConnection() = default;
    bool connect();
    void dropContext();

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
};

std::shared_ptr<PulseConnection> PulseConnection::acquire()
{
    static std::weak_ptr<PulseConnection> shared;
    std::shared_ptr<PulseConnection> connection = shared.lock();
    if (!connection) {
        connection.reset(new PulseConnection);
        pa_threaded_mainloop *loop = pa_threaded_mainloop_new();
        if (!loop)
            return nullptr;
        if (pa_threaded_mainloop_start(loop) < 0) {
            pa_threaded_mainloop_free(loop);
            return nullptr;
        }
        connection->m_loop = loop;
        shared = connection;
    }
    pa_threaded_mainloop_lock(connection->m_loop);
    const bool ready = connection->readyContext() != nullptr;
    pa_threaded_mainloop_unlock(connection->m_loop);
    return ready ? connection : nullptr;
}

PulseConnection::~PulseConnection()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    dropContext();
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

pa_context *PulseConnection::readyContext()
{
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return m_context;
    dropContext();
    return connect() ? m_context : nullptr;
}

bool PulseConnection::connect()
{
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = QStringLiteral("vyPeriphery");
    m_context = pa_context_new(api(), name.toUtf8().constData());
    if (!m_context)
        return false;
    pa_context_set_state_callback(
        m_context,
        [](pa_context *, void *loop) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
        },
        m_loop);
    // Never start a server of our own: without one the tone components fall back to Qt's output.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        dropContext();
        return false;
    }
    pa_context *context = m_context;
    const bool answered = waitFor([context] {
        const pa_context_state_t state = pa_context_get_state(context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!answered || pa_context_get_state(m_context) != PA_CONTEXT_READY) {
        dropContext();
        return false;
    }
    return true;
}

void PulseConnection::dropContext()
{
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

bool PulseConnection::waitFor(const std::function<bool()> &done)
{
    struct Deadline
    {
        pa_threaded_mainloop *loop;
        bool passed = false;
    } deadline { m_loop };
    timeval when {};
    pa_timeval_add(pa_gettimeofday(&when), answerTimeoutUs);
    pa_time_event *timer = api()->time_new(
        api(), &when,
        [](pa_mainloop_api *, pa_time_event *, const timeval *, void *data) {
            auto *d = static_cast<Deadline *>(data);
            d->passed = true;
            pa_threaded_mainloop_signal(d->loop, 0);
        },
        &deadline);
    while (!done() && !deadline.passed)
        pa_threaded_mainloop_wait(m_loop);
    api()->time_free(timer);
    return done();
}

class PulseToneOutput : public ToneOutput
{
public:
    PulseToneOutput(std::shared_ptr<PulseConnection> connection, int wakeFd, QObject *context,
                    const Handlers &handlers, std::shared_ptr<ToneSource> source);
    ~PulseToneOutput() override;

    QAudioFormat format() const override { return m_format; }
    bool start(const QString &streamName, int lengthMs) override;
    void stop() override;
    void finish() override;
    bool isPlaying() const override { return m_playing; }
    void sourceChanged() override;
    qint32 sampleCounter() const override { return m_counter.load(std::memory_order_relaxed); }
    int queueMs() const override { return ::queueMs; }
    int underruns() const override { return m_underruns.load(std::memory_order_relaxed); }
    QString backendName() const override { return QStringLiteral("PulseAudio"); }

private:
    // Locked (event thread, or the component's thread holding the lock).
    bool openStream(pa_context *context, const QString &name);
    uint32_t bytesFor(int ms) const { return uint32_t(m_rate / 1000 * ms * m_frameBytes); }
    QByteArray samples(qint64 from, qint64 to);
    void dropStream();
    void fill(size_t bytes);
    void rewrite();
    void rewriteFromHeard(const pa_timing_info *timing);
    void replace(qint64 from);
    void noteSourceEnd();
    void checkPlayedOut();
    void timingUpdated(pa_stream *stream, int success);
    void post(std::function<void(PulseToneOutput *)> call, quint32 generation);

    std::shared_ptr<PulseConnection> m_connection;
    QObject *m_context;
    Handlers m_handlers;
    // Rendered under the lock; its values are set on the component's thread.
    std::shared_ptr<ToneSource> m_source;
    const QAudioFormat m_format;
    const int m_rate;
    const int m_frameBytes;

    // The component's thread.
    bool m_playing = false;

    // Handed between the threads without the lock.
    std::atomic<qint32> m_counter { 0 };
    std::atomic<int> m_underruns { 0 };
    int m_wakeFd;

    // Under the lock.
    pa_io_event *m_wakeEvent = nullptr;
    pa_stream *m_stream = nullptr;
    // Counts the streams opened, so that news of an old one is not taken for the current one.
    quint32 m_generation = 0;
    // Bytes written to the current stream, at the write index: the tone's up to m_toneEnd, then
    // silence.
    qint64 m_written = 0;
    qint64 m_toneEnd = 0;
    // A finished tone whose stream stays until the sink has played it: the server's answer on
    // how far it played, or the timer until the next question.
    pa_operation *m_timingQuery = nullptr;
    pa_time_event *m_playedOutTimer = nullptr;
    pa_usec_t m_finishedAt = 0;
    // Where the stream's sound ends for good, in bytes: m_toneEnd, or earlier where the source
    // ended; the stream closes once the sink has played that far.
    qint64 m_soundEnd = std::numeric_limits<qint64>::max();
    // The end came from the source (not from finish()): the component is told when it has played.
    bool m_sourceEnded = false;
    // The server's answer on the frame being played, asked for a rewrite from there.
    pa_operation *m_heardQuery = nullptr;
    // The queue the server granted, in bytes.
    qint64 m_queueBytes = 0;
};

PulseToneOutput::PulseToneOutput(std::shared_ptr<PulseConnection> connection, int wakeFd,
                                 QObject *context, const Handlers &handlers,
                                 std::shared_ptr<ToneSource> source)
    : m_connection(std::move(connection))
    , m_context(context)
    , m_handlers(handlers)
    , m_source(std::move(source))
    , m_format(m_source->format())
    , m_rate(m_format.sampleRate())
    , m_frameBytes(2 * m_format.channelCount())
    , m_wakeFd(wakeFd)
{
    m_queueBytes = bytesFor(::queueMs);
    pa_threaded_mainloop_lock(m_connection->loop());
    m_wakeEvent = m_connection->api()->io_new(
        m_connection->api(), m_wakeFd, PA_IO_EVENT_INPUT,
        [](pa_mainloop_api *, pa_io_event *, int fd, pa_io_event_flags_t, void *self) {
            uint64_t wakes = 0;
            if (::read(fd, &wakes, sizeof wakes) == sizeof wakes)
                static_cast<PulseToneOutput *>(self)->rewrite();
        },
        this);
    pa_threaded_mainloop_unlock(m_connection->loop());
}

PulseToneOutput::~PulseToneOutput()
{
    pa_threaded_mainloop_lock(m_connection->loop());
    dropStream();
    if (m_wakeEvent)
        m_connection->api()->io_free(m_wakeEvent);
    pa_threaded_mainloop_unlock(m_connection->loop());
    ::close(m_wakeFd);
}

bool PulseToneOutput::start(const QString &streamName, int lengthMs)
{
    pa_threaded_mainloop_lock(m_connection->loop());
    dropStream();
    m_toneEnd = lengthMs > 0 ? qint64(lengthMs) * (m_rate / 1000) * m_frameBytes
                             : std::numeric_limits<qint64>::max();
    m_soundEnd = m_toneEnd;
    m_sourceEnded = false;
    pa_context *context = m_connection->readyContext();
    m_playing = context && openStream(context, streamName);
    if (!m_playing)
        dropStream();
    pa_threaded_mainloop_unlock(m_connection->loop());
    return m_playing;
}

void PulseToneOutput::stop()
{
    pa_threaded_mainloop_lock(m_connection->loop());
    dropStream();
    pa_threaded_mainloop_unlock(m_connection->loop());
    m_playing = false;
}

void PulseToneOutput::finish()
{
    pa_threaded_mainloop_lock(m_connection->loop());
    if (m_stream && m_toneEnd != std::numeric_limits<qint64>::max()) {
        m_soundEnd = m_toneEnd;
        m_sourceEnded = false;
        m_finishedAt = pa_rtclock_now();
        if (!m_timingQuery && !m_playedOutTimer)
            checkPlayedOut();
    } else {
        dropStream();
    }
    pa_threaded_mainloop_unlock(m_connection->loop());
    m_playing = false;
}

void PulseToneOutput::sourceChanged()
{
    if (m_playing) {
        const uint64_t one = 1;
        // A full counter (never, at one per change) only means a wake is pending already.
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    }
}

bool PulseToneOutput::openStream(pa_context *context, const QString &name)
{
    const pa_sample_spec spec { PA_SAMPLE_S16LE, uint32_t(m_rate),
                                uint8_t(m_format.channelCount()) };
    m_stream = pa_stream_new(context, name.toUtf8().constData(), &spec, nullptr);
    if (!m_stream)
        return false;
    const quint32 generation = ++m_generation;
    m_written = 0;
    m_source->begin(m_counter.load(std::memory_order_relaxed));
    pa_stream_set_state_callback(
        m_stream,
        [](pa_stream *stream, void *data) {
            auto *self = static_cast<PulseToneOutput *>(data);
            pa_threaded_mainloop_signal(self->m_connection->loop(), 0);
            if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) || stream != self->m_stream)
                return;
            // The server went away (or dropped the stream): the tone is over.
            self->dropStream();
            self->post(
                [](PulseToneOutput *output) {
                    output->m_playing = false;
                    if (output->m_handlers.stopped)
                        output->m_handlers.stopped();
                },
                self->m_generation);
        },
        this);
    pa_stream_set_write_callback(
        m_stream,
        [](pa_stream *, size_t bytes, void *data) {
            static_cast<PulseToneOutput *>(data)->fill(bytes);
        },
        this);
    pa_stream_set_underflow_callback(
        m_stream,
        [](pa_stream *, void *data) {
            auto *self = static_cast<PulseToneOutput *>(data);
            self->m_underruns.fetch_add(1, std::memory_order_relaxed);
            self->post(
                [](PulseToneOutput *output) {
                    if (output->m_handlers.underrun)
                        output->m_handlers.underrun();
                },
                self->m_generation);
        },
        this);

    pa_buffer_attr attributes {};
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = bytesFor(::queueMs);
    // After a gap, playing resumes as soon as one request's worth is back.
    attributes.prebuf = bytesFor(requestMs);
    attributes.minreq = bytesFor(requestMs);
    attributes.fragsize = uint32_t(-1);
    if (pa_stream_connect_playback(m_stream, nullptr, &attributes, PA_STREAM_NOFLAGS, nullptr,
                                   nullptr)
        < 0)
        return false;
    // A stream that fails on the way is dropped by its state callback.
    pa_stream *stream = m_stream;
    const auto settled = [this, stream] {
        return m_stream != stream || pa_stream_get_state(stream) != PA_STREAM_CREATING;
    };
    if (!m_connection->waitFor(settled) || m_stream != stream
        || pa_stream_get_state(stream) != PA_STREAM_READY || generation != m_generation)
        return false;
    if (const pa_buffer_attr *granted = pa_stream_get_buffer_attr(m_stream))
        m_queueBytes = granted->tlength;
    // The server asked for the whole queue with its answer; filling it here rather than on the
    // event thread has the tone generated when start() returns.
    fill(pa_stream_writable_size(m_stream));
    return true;
}

void PulseToneOutput::dropStream()
{
    for (pa_operation **query : { &m_timingQuery, &m_heardQuery }) {
        if (*query) {
            pa_operation_cancel(*query);
            pa_operation_unref(*query);
            *query = nullptr;
        }
    }
    if (m_playedOutTimer) {
        m_connection->api()->time_free(m_playedOutTimer);
        m_playedOutTimer = nullptr;
    }
    if (!m_stream)
        return;
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
        pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

// The stream's bytes [from, to) as they are now: the source's frames up to m_toneEnd, silence
// after it.
QByteArray PulseToneOutput::samples(qint64 from, qint64 to)
{
    const qint64 toneTo = std::min(to, m_toneEnd);
    QByteArray block;
    if (toneTo > from)
        block
            = m_source->render(from / m_frameBytes, int((toneTo - from) / m_frameBytes), m_format);
    if (to > std::max(from, toneTo))
        block.append(QByteArray(int(to - std::max(from, toneTo)), '\0'));
    return block;
}

// Whatever the server asks for, in one write.
void PulseToneOutput::fill(size_t bytes)
{
    if (!m_stream || bytes == size_t(-1) || bytes < size_t(m_frameBytes))
        return;
    const qint64 to = m_written + qint64(bytes / m_frameBytes) * m_frameBytes;
    const QByteArray block = samples(m_written, to);
    const qint64 toneFrames
        = (std::min(to, m_toneEnd) - std::min(m_written, m_toneEnd)) / m_frameBytes;
    m_counter.store(
        qint32(quint32(m_counter.load(std::memory_order_relaxed)) + quint32(toneFrames)),
        std::memory_order_relaxed);
    if (pa_stream_write(m_stream, block.constData(), size_t(block.size()), nullptr, 0,
                        PA_SEEK_RELATIVE)
        == 0)
        m_written = to;
    noteSourceEnd();
}

// A source without state of its own has everything queued, and what the sink may have rendered
// of it, written again with the current values from the same frames, so the phase of an unchanged
// frequency runs on unbroken. A source with state is rewritten from the frame being played, which
// takes the server's answer first.
void PulseToneOutput::rewrite()
{
    if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return;
    if (m_source->keepsState()) {
        if (m_heardQuery)
            return;
        m_heardQuery = pa_stream_update_timing_info(
            m_stream,
            [](pa_stream *stream, int success, void *data) {
                auto *self = static_cast<PulseToneOutput *>(data);
                if (stream != self->m_stream)
                    return;
                pa_operation_unref(self->m_heardQuery);
                self->m_heardQuery = nullptr;
                self->rewriteFromHeard(success ? pa_stream_get_timing_info(stream) : nullptr);
            },
            this);
        if (!m_heardQuery)
            rewriteFromHeard(nullptr);
        return;
    }
    const qint64 replaceBytes = std::min<qint64>(m_written, m_queueBytes + bytesFor(renderAheadMs))
        / m_frameBytes * m_frameBytes;
    if (replaceBytes <= 0 || m_written - replaceBytes >= m_toneEnd)
        return;
    replace(m_written - replaceBytes);
}

// Without an answer from the server, everything written may still be unheard but the queue.
void PulseToneOutput::rewriteFromHeard(const pa_timing_info *timing)
{
    qint64 heard = m_written - m_queueBytes;
    if (timing) {
        const qint64 held
            = qint64(timing->sink_usec) * m_rate / qint64(PA_USEC_PER_SEC) * m_frameBytes;
        heard = timing->read_index - held;
        // The sink played on since the server answered (this thread may have waited for a CPU).
        if (timing->synchronized_clocks) {
            const qint64 ageUs = qMin<qint64>(qint64(pa_timeval_age(&timing->timestamp)),
                                              qint64(::queueMs) * 1000);
            heard += ageUs * m_rate / qint64(PA_USEC_PER_SEC) * m_frameBytes;
        }
    }
    heard = std::max<qint64>(0, heard + bytesFor(heardMarginMs));
    const qint64 from
        = m_source->rewriteFrom(heard / m_frameBytes, m_written / m_frameBytes) * m_frameBytes;
    if (from >= 0 && from < m_written && from < m_toneEnd)
        replace(from);
    noteSourceEnd();
}

// Writes the stream's bytes [from, m_written) again over what was queued there.
void PulseToneOutput::replace(qint64 from)
{
    const QByteArray block = samples(from, m_written);
    pa_stream_write(m_stream, block.constData(), size_t(block.size()), nullptr, from - m_written,
                    PA_SEEK_RELATIVE);
}

// A source that came to its end has its stream closed once the sink has played that end; one that
// sounds again (a new "on" during the release) keeps it.
void PulseToneOutput::noteSourceEnd()
{
    if (!m_stream || m_toneEnd != std::numeric_limits<qint64>::max())
        return;
    const qint64 endFrame = m_source->endFrame();
    if (endFrame < 0 || endFrame * m_frameBytes > m_written) {
        if (m_sourceEnded) {
            m_sourceEnded = false;
            m_soundEnd = m_toneEnd;
            if (m_timingQuery) {
                pa_operation_cancel(m_timingQuery);
                pa_operation_unref(m_timingQuery);
                m_timingQuery = nullptr;
            }
            if (m_playedOutTimer) {
                m_connection->api()->time_free(m_playedOutTimer);
                m_playedOutTimer = nullptr;
            }
        }
        return;
    }
    m_soundEnd = endFrame * m_frameBytes;
    if (m_sourceEnded)
        return;
    m_sourceEnded = true;
    m_finishedAt = pa_rtclock_now();
    checkPlayedOut();
}

// A stream closed while the sink still holds the end of its tone loses that end (the server has
// the sink render again without it), so a tone that ended by its length keeps its stream, which
// plays silence after it, until the sink has played the tone out: the server's read index less
// what the sink holds has passed the tone's end. It is asked every 10 ms, for 2 s at most.
void PulseToneOutput::checkPlayedOut()
{
    if (!m_stream)
        return;
    m_timingQuery = pa_stream_update_timing_info(
        m_stream,
        [](pa_stream *stream, int success, void *self) {
            static_cast<PulseToneOutput *>(self)->timingUpdated(stream, success);
        },
        this);
    if (!m_timingQuery)
        dropStream();
}

void PulseToneOutput::timingUpdated(pa_stream *stream, int success)
{
    if (stream != m_stream)
        return;
    pa_operation_unref(m_timingQuery);
    m_timingQuery = nullptr;
    const pa_timing_info *timing = success ? pa_stream_get_timing_info(stream) : nullptr;
    bool done = !timing || pa_rtclock_now() - m_finishedAt > 2 * PA_USEC_PER_SEC;
    if (timing && !done) {
        const qint64 held
            = qint64(timing->sink_usec) * m_rate / qint64(PA_USEC_PER_SEC) * m_frameBytes;
        done = timing->read_index - held >= m_soundEnd;
    }
    if (done) {
        const bool sourceEnded = m_sourceEnded;
        dropStream();
        if (sourceEnded)
            post(
                [](PulseToneOutput *output) {
                    output->m_playing = false;
                    if (output->m_handlers.stopped)
                        output->m_handlers.stopped();
                },
                m_generation);
        return;
    }
    timeval when {};
    pa_timeval_add(pa_gettimeofday(&when), 10 * PA_USEC_PER_MSEC);
    if (m_playedOutTimer) {
        m_connection->api()->time_restart(m_playedOutTimer, &when);
        return;
    }
    m_playedOutTimer = m_connection->api()->time_new(
        m_connection->api(), &when,
        [](pa_mainloop_api *, pa_time_event *, const timeval *, void *self) {
            static_cast<PulseToneOutput *>(self)->checkPlayedOut();
        },
        this);
}

// Queued to the component's thread; dropped there when the stream it is about has been replaced.
void PulseToneOutput::post(std::function<void(PulseToneOutput *)> call, quint32 generation)
{
    QMetaObject::invokeMethod(
        m_context,
        [this, call = std::move(call), generation] {
            if (generation == m_generation && m_playing)
                call(this);
        },
        Qt::QueuedConnection);
}

} // namespace

std::unique_ptr<ToneOutput> createPulseToneOutput(QObject *context,
                                                  const ToneOutput::Handlers &handlers,
                                                  std::shared_ptr<ToneSource> source)
{
    const QAudioFormat format = source ? source->format() : QAudioFormat();
    if (!source || format.sampleRate() < 1000 || format.channelCount() < 1
        || format.channelCount() > 8)
        return nullptr;
    std::shared_ptr<PulseConnection> connection = PulseConnection::acquire();
    if (!connection)
        return nullptr;
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0)
        return nullptr;
    return std::make_unique<PulseToneOutput>(std::move(connection), wakeFd, context, handlers,
                                             std::move(source));
}
