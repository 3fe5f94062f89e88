#include "soundfileplayback.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "gstlibrary.h"
#include "levelschedule.h"
#include "soundlevel.h"

namespace {

constexpr GstClockTime levelInterval = 20 * GST_MSECOND;
// playbin's flag for audio alone: no video, no subtitles, and the volume is ours.
constexpr guint playAudioOnly = 0x2;
constexpr int durationRetryMs = 50;
constexpr int durationTries = 40;
constexpr gint64 sinkBufferUs = 400000;

// GStreamer, loaded and set up by the first file opened in this process.
const GstLibrary *api = nullptr;

// GStreamer is loaded and set up once per process; the reason it could not be is kept for every
// instance.
QString initFailure()
{
    static const QString failure = [] {
        QString why;
        const GstLibrary *library = GstLibrary::load(&why);
        if (!library)
            return why;
        GError *error = nullptr;
        if (!library->gst_init_check(nullptr, nullptr, &error)) {
            why = QStringLiteral("GStreamer could not start: %1")
                      .arg(QString::fromUtf8(error ? error->message : "unknown reason"));
            library->g_clear_error(&error);
            return why;
        }
        api = library;
        return QString();
    }();
    return failure;
}

QVector<double> doubles(const GstStructure *structure, const char *field)
{
    QVector<double> out;
    const GValue *value = api->gst_structure_get_value(structure, field);
    // The analyser still gives its per-channel figures as a GValueArray.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (!value || G_VALUE_TYPE(value) != api->g_value_array_get_type())
        return out;
    const GValueArray *array = static_cast<const GValueArray *>(api->g_value_get_boxed(value));
    for (guint i = 0; array && i < array->n_values; ++i) {
        const GValue *item = api->g_value_array_get_nth(const_cast<GValueArray *>(array), i);
        if (G_VALUE_TYPE(item) == G_TYPE_DOUBLE)
            out.append(api->g_value_get_double(item));
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    return out;
}

QString errorText(GstMessage *message)
{
    GError *error = nullptr;
    gchar *debug = nullptr;
    api->gst_message_parse_error(message, &error, &debug);
    QString text = QString::fromUtf8(error ? error->message : "unknown error");
    api->g_clear_error(&error);
    api->g_free(debug);
    return text;
}

GstElement *make(const char *factory)
{
    return api->gst_element_factory_make(factory, nullptr);
}

// The audio sinks of a process that give the same client name share one connection to the
// server, and a connection whose server went away stays shared until the last sink on it is taken
// down: a sink that opens meanwhile (another file's, or this one's once a new server is up) fails
// with "Connection terminated". So each playback connects under a name of its own.
QString clientName()
{
    static int count = 0;
    QString app = QCoreApplication::applicationName();
    if (app.isEmpty())
        app = QStringLiteral("vyPeriphery");
    return QStringLiteral("%1 (SoundFile %2)").arg(app).arg(++count);
}

// The pipeline is playbin (which finds the file's demuxer and decoder) with an audio sink of our
// own: audioconvert → level → volume → the audio server's sink. The level is measured before the
// volume, so the meter shows the file's own level whatever the output's gain.
//
// Threads: GStreamer decodes and plays on threads of its own. Its bus is read on the owner's
// thread (its descriptor watched by a socket notifier), and the only call made on a streaming
// thread is the gapless repeat, which hands playbin the same file again.
class GstSoundFilePlayback : public SoundFilePlayback
{
public:
    GstSoundFilePlayback()
        : m_clientName(clientName().toUtf8())
    {
        m_levelTimer.setSingleShot(true);
        m_levelTimer.setTimerType(Qt::PreciseTimer);
        connect(&m_levelTimer, &QTimer::timeout, this, [this] { deliverDue(); });
        m_durationTimer.setSingleShot(true);
        m_durationTimer.setInterval(durationRetryMs);
        connect(&m_durationTimer, &QTimer::timeout, this, [this] {
            --m_durationTries;
            updateDuration();
        });
    }
    // Going away is no news to the owner: nothing is emitted from here.
    ~GstSoundFilePlayback() override
    {
        blockSignals(true);
        close();
    }

    void open(const QString &path) override
    {
        close();
        const QString failure = initFailure();
        if (!failure.isEmpty()) {
            emit failed(failure);
            return;
        }
        if (!build()) {
            close();
            emit failed(
                QStringLiteral("the GStreamer elements playbin, audioconvert, level, volume "
                               "or an audio sink are missing (install "
                               "gstreamer1.0-plugins-base, -good and -pulseaudio)"));
            return;
        }
        m_fileBytes = QFileInfo(path).size();
        m_uri = QUrl::fromLocalFile(path).toEncoded();
        api->g_object_set(m_pipeline, "uri", m_uri.constData(), nullptr);
        setState(GST_STATE_PAUSED);
    }

    void close() override
    {
        m_levelTimer.stop();
        m_durationTimer.stop();
        m_schedule.clear();
        m_busNotifier.reset();
        if (m_pipeline) {
            api->gst_element_set_state(m_pipeline, GST_STATE_NULL);
            api->gst_object_unref(m_pipeline);
            m_pipeline = nullptr;
            m_output = nullptr;
            m_sink = nullptr;
            m_volume = nullptr;
        }
        if (m_bus) {
            api->gst_bus_set_flushing(m_bus, TRUE);
            api->gst_object_unref(m_bus);
            m_bus = nullptr;
        }
        m_prerolled = false;
        m_deviceChangeWaits = false;
        m_wantPlaying = false;
        m_outputRetried = false;
        m_pendingSeekMs = -1;
        m_lastPositionMs = 0;
        m_resumedFromMs = -1;
        m_durationMs = -1;
        m_bitrate = 0;
        m_fileBytes = 0;
        m_uri.clear();
        m_firstStreamStart = true;
        setPlaying(false);
    }

    void play() override
    {
        if (!m_pipeline)
            return;
        m_wantPlaying = true;
        m_outputRetried = false;
        if (m_prerolled && m_pendingSeekMs < 0) {
            m_resumedFromMs = positionMs();
            setState(GST_STATE_PLAYING);
        } else if (GST_STATE_TARGET(m_pipeline) < GST_STATE_PAUSED)
            setState(GST_STATE_PAUSED);
        setPlaying(true);
    }

    void pause() override
    {
        if (!m_pipeline)
            return;
        m_wantPlaying = false;
        setState(GST_STATE_PAUSED);
        setPlaying(false);
    }

    void stop() override
    {
        if (!m_pipeline)
            return;
        m_wantPlaying = false;
        toReady();
        setPlaying(false);
    }

    void seek(qint64 ms) override
    {
        if (!m_pipeline)
            return;
        ms = std::max<qint64>(0, m_durationMs >= 0 ? std::min(ms, m_durationMs) : ms);
        if (!m_prerolled) {
            m_pendingSeekMs = ms;
            return;
        }
        m_schedule.clear();
        m_levelTimer.stop();
        m_lastPositionMs = ms;
        m_resumedFromMs = -1;
        api->gst_element_seek_simple(m_pipeline, GST_FORMAT_TIME,
                                     GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                     ms * GST_MSECOND);
    }

    void setLoop(bool loop) override { m_loop = loop; }

    void setVolume(double gain) override
    {
        m_gain = gain;
        if (m_volume)
            api->g_object_set(m_volume, "volume", gain, nullptr);
    }

    void setDevice(const QString &name) override
    {
        m_device = name;
        if (!m_sink || !api->g_object_class_find_property(G_OBJECT_GET_CLASS(m_sink), "device"))
            return;
        if (GST_STATE_TARGET(m_pipeline) < GST_STATE_PAUSED) {
            applyDevice();
            return;
        }
        // Pulled back to READY while it prerolls (the sink is opening its stream on streaming
        // threads), the pipeline fails with "Internal data stream error" and the audio client
        // may abort: a change asked for then waits until the pipeline has prerolled.
        if (inTransition()) {
            m_deviceChangeWaits = true;
            return;
        }
        reopenOnDevice();
    }

    bool isPlaying() const override { return m_playing; }

    qint64 positionMs() const override
    {
        if (m_pendingSeekMs >= 0)
            return m_pendingSeekMs;
        if (!m_pipeline || !m_prerolled)
            return m_lastPositionMs;
        // While the pipeline changes state (a resume, a seek that prerolls) the sinks may answer
        // nothing, and just after a resume the audio clock may still lag so that they answer the
        // start of the stream: the last position known stands until the answer is plausible.
        gint64 position = 0;
        if (api->gst_element_get_state(m_pipeline, nullptr, nullptr, 0) == GST_STATE_CHANGE_ASYNC
            || !api->gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &position)
            || position < 0)
            return m_lastPositionMs;
        const qint64 ms = position / GST_MSECOND;
        if (ms < m_resumedFromMs)
            return m_lastPositionMs;
        m_resumedFromMs = -1;
        m_lastPositionMs = ms;
        return ms;
    }

    qint64 durationMs() const override { return m_durationMs; }

private:
    bool build()
    {
        m_pipeline = make("playbin");
        // The pipeline belongs to this object alone, not to a parent that would take it over.
        if (m_pipeline)
            api->gst_object_ref_sink(m_pipeline);
        GstElement *convert = make("audioconvert");
        GstElement *level = make("level");
        m_volume = make("volume");
        m_sink = make("pulsesink");
        if (!m_sink)
            m_sink = make("autoaudiosink");
        if (!m_pipeline || !convert || !level || !m_volume || !m_sink) {
            for (GstElement *e : { convert, level, m_volume, m_sink }) {
                if (e)
                    api->gst_object_unref(api->gst_object_ref_sink(e));
            }
            m_volume = nullptr;
            m_sink = nullptr;
            return false;
        }
        api->g_object_set(level, "interval", guint64(levelInterval), "post-messages", TRUE,
                          nullptr);
        api->g_object_set(m_volume, "volume", m_gain, nullptr);
        // A deeper queue than the sink's 200 ms holds playback while the process gets no CPU for a
        // while on a busy machine; the meter follows the sink's clock, so it stays in time.
        if (api->g_object_class_find_property(G_OBJECT_GET_CLASS(m_sink), "buffer-time"))
            api->g_object_set(m_sink, "buffer-time", gint64(sinkBufferUs), nullptr);
        if (api->g_object_class_find_property(G_OBJECT_GET_CLASS(m_sink), "client-name"))
            api->g_object_set(m_sink, "client-name", m_clientName.constData(), nullptr);
        applyDevice();

        m_output = api->gst_bin_new("output");
        api->gst_bin_add_many(GST_BIN(m_output), convert, level, m_volume, m_sink, nullptr);
        api->gst_element_link_many(convert, level, m_volume, m_sink, nullptr);
        GstPad *pad = api->gst_element_get_static_pad(convert, "sink");
        api->gst_element_add_pad(m_output, api->gst_ghost_pad_new("sink", pad));
        api->gst_object_unref(pad);
        api->g_object_set(m_pipeline, "audio-sink", m_output, "flags", playAudioOnly, nullptr);
        api->g_signal_connect_data(m_pipeline, "about-to-finish", G_CALLBACK(&aboutToFinish),
                                   &m_loop, nullptr, GConnectFlags(0));

        m_bus = api->gst_element_get_bus(m_pipeline);
        GPollFD fd;
        api->gst_bus_get_pollfd(m_bus, &fd);
        m_busNotifier = std::make_unique<QSocketNotifier>(fd.fd, QSocketNotifier::Read);
        connect(m_busNotifier.get(), &QSocketNotifier::activated, this, [this] { readBus(); });
        return true;
    }

    void applyDevice()
    {
        if (!m_sink || !api->g_object_class_find_property(G_OBJECT_GET_CLASS(m_sink), "device"))
            return;
        const QByteArray name = m_device.toUtf8();
        api->g_object_set(m_sink, "device", m_device.isEmpty() ? nullptr : name.constData(),
                          nullptr);
    }

    // Runs on a streaming thread as the file's last data goes in: handing playbin the file again
    // here makes the next pass follow the last sample of this one without a gap.
    static void aboutToFinish(GstElement *playbin, gpointer loopFlag)
    {
        if (!static_cast<std::atomic<bool> *>(loopFlag)->load())
            return;
        gchar *uri = nullptr;
        api->g_object_get(playbin, "current-uri", &uri, nullptr);
        if (uri)
            api->g_object_set(playbin, "uri", uri, nullptr);
        api->g_free(uri);
    }

    // A change that fails posts its reason on the bus, which is read as usual.
    void setState(GstState state)
    {
        if (state >= GST_STATE_PAUSED)
            connectOutputToBus();
        api->gst_element_set_state(m_pipeline, state);
    }

    // playbin opens the output (and the bin it keeps it in) before it takes it in again, and
    // what is posted from there meanwhile reaches no bus: a sink that cannot connect would fail
    // the change without a word. Whatever holds the output outside the pipeline posts on the
    // pipeline's bus until playbin takes it in, which gives it playbin's bus instead.
    void connectOutputToBus()
    {
        if (!m_output || !m_bus)
            return;
        GstObject *top = GST_OBJECT(m_output);
        while (GST_OBJECT_PARENT(top))
            top = GST_OBJECT_PARENT(top);
        if (top != GST_OBJECT(m_pipeline))
            api->gst_element_set_bus(GST_ELEMENT(top), m_bus);
    }

    // Prerolling, or prerolling again after a seek.
    bool inTransition() const
    {
        return !m_prerolled
            || api->gst_element_get_state(m_pipeline, nullptr, nullptr, 0)
            == GST_STATE_CHANGE_ASYNC;
    }

    // The sink takes a device when it opens its stream: an open one is closed and opened again
    // on the new device, where it was.
    void reopenOnDevice()
    {
        const qint64 at = positionMs();
        toReady();
        m_pendingSeekMs = at;
        setState(GST_STATE_PAUSED);
    }

    void toReady()
    {
        m_levelTimer.stop();
        m_schedule.clear();
        m_prerolled = false;
        m_pendingSeekMs = -1;
        m_lastPositionMs = 0;
        m_resumedFromMs = -1;
        m_firstStreamStart = true;
        // Going down to READY is synchronous: once it returns, the streaming threads have
        // stopped. What they posted belongs to a run that is over (an ASYNC_DONE of a preroll
        // cut short, the error of a stream torn down while it opened) and is dropped, so that it
        // is not taken for news of the next run.
        api->gst_element_set_state(m_pipeline, GST_STATE_READY);
        if (m_bus) {
            api->gst_bus_set_flushing(m_bus, TRUE);
            api->gst_bus_set_flushing(m_bus, FALSE);
        }
        m_deviceChangeWaits = false;
        applyDevice();
    }

    // The audio sink, or an element inside it, posted the message: the output failed, not the
    // file.
    bool fromOutput(GstMessage *message) const
    {
        for (GstObject *o = GST_MESSAGE_SRC(message); o; o = GST_OBJECT_PARENT(o)) {
            if (o == GST_OBJECT(m_sink))
                return true;
        }
        return false;
    }

    // The output's stream died with its server, or could not be opened. A file that is to play
    // opens its output once more at once, so that a play asked for after a new server came up,
    // but before the news of the old one's end came in, plays, and a file that was playing goes
    // on where it was once the new server is up. A file that is not to play waits for the next
    // play(), and only a play that fails again is reported.
    void outputLost(const QString &reason)
    {
        releaseOutput();
        if (m_wantPlaying && !m_outputRetried) {
            m_outputRetried = true;
            setState(GST_STATE_PAUSED); // plays once prerolled
            return;
        }
        if (!m_wantPlaying)
            return;
        m_wantPlaying = false;
        const QPointer<GstSoundFilePlayback> alive(this);
        setPlaying(false);
        if (alive)
            emit outputFailed(reason);
    }

    // A sink whose server went away keeps its connection until it is taken down to NULL; only
    // then does it let go of it, and the next change up connects again. Where the file was
    // stands for that change.
    void releaseOutput()
    {
        const qint64 at = positionMs();
        m_levelTimer.stop();
        m_schedule.clear();
        m_prerolled = false;
        m_deviceChangeWaits = false;
        m_resumedFromMs = -1;
        m_firstStreamStart = true;
        api->gst_element_set_state(m_pipeline, GST_STATE_NULL);
        if (m_bus) {
            api->gst_bus_set_flushing(m_bus, TRUE);
            api->gst_bus_set_flushing(m_bus, FALSE);
        }
        // A start that failed to open the output leaves playbin without a file to play.
        api->g_object_set(m_pipeline, "uri", m_uri.constData(), nullptr);
        m_lastPositionMs = at;
        m_pendingSeekMs = at;
        applyDevice();
    }

    void setPlaying(bool playing)
    {
        if (playing == m_playing)
            return;
        m_playing = playing;
        emit playingChanged(playing);
    }

    void readBus()
    {
        const QPointer<GstSoundFilePlayback> alive(this);
        while (alive && m_bus) {
            GstMessage *message = api->gst_bus_pop(m_bus);
            if (!message)
                break;
            handle(message);
            api->gst_mini_object_unref(GST_MINI_OBJECT_CAST(message));
        }
    }

    void handle(GstMessage *message)
    {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ELEMENT:
            levelMeasured(api->gst_message_get_structure(message));
            break;
        case GST_MESSAGE_ASYNC_DONE:
            prerolled();
            break;
        case GST_MESSAGE_DURATION_CHANGED:
            updateDuration();
            break;
        case GST_MESSAGE_STATE_CHANGED:
            if (GST_MESSAGE_SRC(message) == GST_OBJECT(m_pipeline)) {
                GstState newState;
                api->gst_message_parse_state_changed(message, nullptr, &newState, nullptr);
                if (newState == GST_STATE_PLAYING)
                    deliverDue();
            }
            break;
        case GST_MESSAGE_TAG: {
            GstTagList *tags = nullptr;
            api->gst_message_parse_tag(message, &tags);
            guint bitrate = 0;
            if (api->gst_tag_list_get_uint(tags, GST_TAG_BITRATE, &bitrate)
                || api->gst_tag_list_get_uint(tags, GST_TAG_NOMINAL_BITRATE, &bitrate)) {
                if (m_bitrate == 0 && bitrate > 0) {
                    m_bitrate = bitrate;
                    if (m_durationMs < 0 && m_prerolled)
                        updateDuration();
                }
            }
            api->gst_mini_object_unref(GST_MINI_OBJECT_CAST(tags));
            break;
        }
        case GST_MESSAGE_STREAM_START:
            streamStarted();
            break;
        case GST_MESSAGE_EOS:
            endReached();
            break;
        case GST_MESSAGE_ERROR: {
            const QString reason = errorText(message);
            const QPointer<GstSoundFilePlayback> alive(this);
            if (fromOutput(message)) {
                outputLost(reason);
                break;
            }
            m_wantPlaying = false;
            toReady();
            setPlaying(false);
            if (alive)
                emit failed(reason);
            break;
        }
        default:
            break;
        }
    }

    void prerolled()
    {
        m_prerolled = true;
        // The sink has its stream: a later loss of it gets its own retry.
        m_outputRetried = false;
        if (m_deviceChangeWaits) {
            reopenOnDevice(); // prerolls again, then comes back here
            return;
        }
        m_durationTries = durationTries;
        const QPointer<GstSoundFilePlayback> alive(this);
        updateDuration();
        if (!alive)
            return;
        if (m_pendingSeekMs >= 0) {
            const qint64 at = m_pendingSeekMs;
            m_pendingSeekMs = -1;
            seek(at); // prerolls again, then comes back here
            return;
        }
        if (m_wantPlaying && GST_STATE_TARGET(m_pipeline) != GST_STATE_PLAYING)
            setState(GST_STATE_PLAYING);
    }

    void updateDuration()
    {
        gint64 duration = -1;
        qint64 ms = -1;
        if (m_pipeline && api->gst_element_query_duration(m_pipeline, GST_FORMAT_TIME, &duration)
            && duration >= 0) {
            m_durationTimer.stop();
            ms = duration / GST_MSECOND;
        } else {
            // The MP3 parser knows the duration only after some dozens of frames, or never for
            // a file without a header that says it. Meanwhile the file's size at its bit rate
            // stands for it.
            if (m_pipeline && m_durationTries > 0 && !m_durationTimer.isActive())
                m_durationTimer.start();
            if (m_bitrate == 0 || m_fileBytes <= 0)
                return;
            ms = m_fileBytes * 8000 / m_bitrate;
        }
        if (ms != m_durationMs) {
            m_durationMs = ms;
            emit loaded();
        }
    }

    // The first stream start is the file's; each later one is the next pass of a repeat, whose
    // end is heard where the sound measured so far ends.
    void streamStarted()
    {
        if (m_firstStreamStart) {
            m_firstStreamStart = false;
            return;
        }
        // The next pass of a repeat starts again from 0.
        m_resumedFromMs = -1;
        const qint64 end = m_schedule.measuredEndNs();
        if (end < 0) {
            emit passEnded();
            return;
        }
        m_schedule.add({ end + qint64(latencyNs()), 0.0, 0.0, true });
        deliverDue();
    }

    // The sink posts the end once it has played the last sample.
    void endReached()
    {
        const QPointer<GstSoundFilePlayback> alive(this);
        deliverDue(true);
        if (!alive)
            return;
        if (m_loop) {
            // The repeat was asked for after the file's last data had gone in.
            emit passEnded();
            if (alive && m_pipeline) {
                m_schedule.clear();
                m_lastPositionMs = 0;
                m_resumedFromMs = -1;
                api->gst_element_seek_simple(m_pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0);
            }
            return;
        }
        m_wantPlaying = false;
        toReady();
        setPlaying(false);
        if (alive)
            emit passEnded();
    }

    void levelMeasured(const GstStructure *s)
    {
        GstClockTime runningTime = GST_CLOCK_TIME_NONE;
        GstClockTime duration = 0;
        if (!s || !api->gst_structure_has_name(s, "level")
            || !api->gst_structure_get_clock_time(s, "running-time", &runningTime)
            || !GST_CLOCK_TIME_IS_VALID(runningTime))
            return;
        api->gst_structure_get_clock_time(s, "duration", &duration);
        m_schedule.add({ qint64(runningTime + latencyNs()), SoundLevel::peak(doubles(s, "peak")),
                         SoundLevel::rms(doubles(s, "rms")), false });
        m_schedule.setMeasuredEnd(qint64(runningTime + duration));
        deliverDue();
    }

    GstClockTime latencyNs() const
    {
        const GstClockTime latency = api->gst_pipeline_get_latency(GST_PIPELINE(m_pipeline));
        return GST_CLOCK_TIME_IS_VALID(latency) ? latency : 0;
    }

    // The pipeline's running time now: the running time of the sound being heard.
    qint64 runningTimeNow() const
    {
        GstClock *clock = api->gst_element_get_clock(m_pipeline);
        if (!clock)
            return -1;
        const GstClockTime now = api->gst_clock_get_time(clock);
        api->gst_object_unref(clock);
        const GstClockTime base = api->gst_element_get_base_time(m_pipeline);
        return now >= base ? qint64(now - base) : 0;
    }

    // Publishes what is heard by now: of several levels due at once (the thread was held up)
    // only the latest, as a meter shows the present. With all, everything waiting is due.
    void deliverDue(bool all = false)
    {
        m_levelTimer.stop();
        if (!m_pipeline)
            return;
        qint64 now = std::numeric_limits<qint64>::max();
        if (!all) {
            if (GST_STATE(m_pipeline) != GST_STATE_PLAYING)
                return;
            now = runningTimeNow();
            if (now < 0)
                return;
        }
        const std::deque<LevelSchedule::Entry> due = m_schedule.takeDue(now);
        const qint64 wait = m_schedule.waitNs(now);
        if (wait >= 0)
            m_levelTimer.start(int((wait + GST_MSECOND - 1) / GST_MSECOND));

        const QPointer<GstSoundFilePlayback> alive(this);
        const LevelSchedule::Entry *latest = nullptr;
        for (const LevelSchedule::Entry &entry : due) {
            if (!entry.passEnd) {
                latest = &entry;
                continue;
            }
            if (latest)
                emit level(latest->peakDb, latest->rmsDb);
            latest = nullptr;
            if (alive)
                emit passEnded();
            if (!alive)
                return;
        }
        if (latest && alive)
            emit level(latest->peakDb, latest->rmsDb);
    }

    const QByteArray m_clientName;
    GstElement *m_pipeline = nullptr;
    // The bin of our own elements that playbin plays into, owned by it.
    GstElement *m_output = nullptr;
    GstElement *m_volume = nullptr;
    GstElement *m_sink = nullptr;
    GstBus *m_bus = nullptr;
    std::unique_ptr<QSocketNotifier> m_busNotifier;
    QTimer m_levelTimer;
    QTimer m_durationTimer;
    int m_durationTries = 0;
    // For the estimated duration: the stream's bit rate (bits/s) from its tags, the file's size.
    guint m_bitrate = 0;
    qint64 m_fileBytes = 0;
    QByteArray m_uri;
    LevelSchedule m_schedule;
    std::atomic<bool> m_loop { false };
    QString m_device;
    double m_gain = 1.0;
    bool m_playing = false;
    bool m_wantPlaying = false;
    // The output was opened once more after it failed, for the play asked for.
    bool m_outputRetried = false;
    bool m_prerolled = false;
    // A change of device asked for while the pipeline prerolled, made once it has.
    bool m_deviceChangeWaits = false;
    bool m_firstStreamStart = true;
    qint64 m_pendingSeekMs = -1;
    // Where the pipeline last said it was; stands while it cannot say.
    mutable qint64 m_lastPositionMs = 0;
    // Set by a resume: an answer before this position is the clock not yet caught up.
    mutable qint64 m_resumedFromMs = -1;
    qint64 m_durationMs = -1;
};

} // namespace

std::unique_ptr<SoundFilePlayback> SoundFilePlayback::create()
{
    return std::make_unique<GstSoundFilePlayback>();
}
