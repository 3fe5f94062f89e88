// Bytes per second of 1 KiB messages through ComPortIO's "ba_message" into one end of a socat pty
// pair, against writing the same messages to that pty directly. A thread drains the far end; an
// iteration ends when all its bytes arrived there.
#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "comportio.h"
#include "ptypair.h"

namespace {

constexpr int messageBytes = 1024;
constexpr int messagesPerIteration = 64;
constexpr qint64 iterationBytes = qint64(messageBytes) * messagesPerIteration;

PtyPair *pty = nullptr;

// Reads the far end until stopped, counting what arrives.
class Drain
{
public:
    bool start()
    {
        m_fd = ::open(pty->farPath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios settings {};
        if (m_fd < 0 || ::tcgetattr(m_fd, &settings) != 0)
            return false;
        // Canonical mode would hold bytes back until a line ends, and drop long lines.
        ::cfmakeraw(&settings);
        ::tcsetattr(m_fd, TCSANOW, &settings);
        m_thread = std::thread([this] {
            char buffer[65536];
            while (!m_stop.load()) {
                pollfd p { m_fd, POLLIN, 0 };
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
                if (n <= 0 || m_received.fetch_add(n) + n < m_target.load())
                    continue;
                if (QAbstractEventDispatcher *waiter = m_waiter.load())
                    waiter->wakeUp();
            }
        });
        return true;
    }
    ~Drain()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    qint64 received() const { return m_received.load(); }
    // Wakes waiter's event loop once target bytes have arrived.
    void wakeAt(QAbstractEventDispatcher *waiter, qint64 target)
    {
        m_waiter = waiter;
        m_target = target;
    }

private:
    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<qint64> m_received { 0 };
    std::atomic<qint64> m_target { 0 };
    std::atomic<QAbstractEventDispatcher *> m_waiter { nullptr };
};

QByteArray message()
{
    QByteArray bytes(messageBytes, Qt::Uninitialized);
    for (int i = 0; i < messageBytes; ++i)
        bytes[i] = char(i * 7);
    return bytes;
}

void ours(benchmark::State &state)
{
    Drain drain;
    if (!drain.start()) {
        state.SkipWithError("cannot open the far end");
        return;
    }
    ComPortIO port;
    port.object(QStringLiteral("comport"))
        ->setMetaValue(pty->nearPath().toUtf8(), ObjectBase::Value);
    port.onCreate();
    ObjectBase *input = port.object(QStringLiteral("ba_message"));
    QByteArray bytes = message();
    qint64 expected = 0;
    // Bounds each wait in the event loop, so that bytes that never arrive end the run.
    QTimer tick;
    tick.start(100);
    for (auto _ : state) {
        // Each message differs from the last one, as a host's messages do.
        for (int i = 0; i < messagesPerIteration; ++i) {
            bytes[0] = char(i);
            input->setMetaValue(bytes, ObjectBase::Value);
        }
        expected += iterationBytes;
        // What the pty did not take at once leaves from the event loop.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waits as a host does: asleep in the event loop until the port's descriptor takes more
        // bytes or the reader has them all, as the baseline sleeps in its blocking write.
        drain.wakeAt(QAbstractEventDispatcher::instance(), expected);
        while (drain.received() < expected && std::chrono::steady_clock::now() < limit)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (drain.received() < expected) {
            state.SkipWithError(QByteArray::number(expected - drain.received())
                                + " bytes did not arrive");
            break;
        }
    }
    port.onDestroy();
    state.SetBytesProcessed(state.iterations() * iterationBytes);
}

void baseline(benchmark::State &state)
{
    Drain drain;
    if (!drain.start()) {
        state.SkipWithError("cannot open the far end");
        return;
    }
    const int fd = ::open(pty->nearPath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings {};
    if (fd < 0 || ::tcgetattr(fd, &settings) != 0) {
        state.SkipWithError("cannot open the near end");
        return;
    }
    ::cfmakeraw(&settings);
    ::tcsetattr(fd, TCSANOW, &settings);
    QByteArray bytes = message();
    qint64 expected = 0;
    QTimer tick;
    tick.start(100);
    for (auto _ : state) {
        for (int i = 0; i < messagesPerIteration; ++i) {
            bytes[0] = char(i);
            qint64 done = 0;
            while (done < messageBytes) {
                const ssize_t n
                    = ::write(fd, bytes.constData() + done, size_t(messageBytes - done));
                if (n > 0)
                    done += n;
                else if (n < 0 && errno != EINTR)
                    break;
            }
        }
        expected += iterationBytes;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The same wait as ours: asleep until the reader has every byte.
        drain.wakeAt(QAbstractEventDispatcher::instance(), expected);
        while (drain.received() < expected && std::chrono::steady_clock::now() < limit)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (drain.received() < expected) {
            state.SkipWithError(QByteArray::number(expected - drain.received())
                                + " bytes did not arrive");
            break;
        }
    }
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * iterationBytes);
}

} // namespace

BENCHMARK(ours)->Name("serial/ba_message/ours")->MinTime(2.0)->UseRealTime();
BENCHMARK(baseline)->Name("serial/ba_message/baseline")->MinTime(2.0)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PtyPair pair;
    if (!pair.start()) {
        std::fprintf(stderr, "cannot start socat\n");
        return 1;
    }
    pty = &pair;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
