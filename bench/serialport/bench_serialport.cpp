// Bytes per second that SerialPort takes in from one end of a socat pty pair in "line" framing
// (every line published as "received" and "receivedText", as a host sees them), against reading
// the same pty directly with read() and counting the line ends. A thread writes lines of the
// row's length into the far end; an iteration ends when all its lines arrived.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "ptypair.h"
#include "serialport.h"

namespace {

constexpr qint64 iterationBytes = 1 << 20;

PtyPair *pty = nullptr;

bool makeRaw(int fd)
{
    termios settings {};
    if (::tcgetattr(fd, &settings) != 0)
        return false;
    // Canonical mode would hold bytes back until a line ends, and drop long lines.
    ::cfmakeraw(&settings);
    return ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

// Writes lines into the far end, as many bytes as it is asked for, on a thread of its own.
class Writer
{
public:
    explicit Writer(int lineLength)
    {
        // 64 KiB of lines; writes of 4 KiB split lines anywhere, as a device's bytes arrive.
        const int lines = 65536 / lineLength;
        for (int i = 0; i < lines; ++i) {
            QByteArray line(lineLength - 1, char('a' + i % 26));
            m_pattern += line + '\n';
        }
    }
    bool start()
    {
        m_fd = ::open(pty->farPath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0 || !makeRaw(m_fd))
            return false;
        m_thread = std::thread([this] { run(); });
        return true;
    }
    ~Writer()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    void add(qint64 bytes)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_target += bytes;
        }
        m_wake.notify_all();
    }

private:
    void run()
    {
        qint64 written = 0;
        int offset = 0;
        for (;;) {
            qint64 target;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || m_target > written; });
                if (m_stop)
                    return;
                target = m_target;
            }
            while (written < target) {
                const int chunk = int(std::min<qint64>(
                    { 4096, target - written, qint64(m_pattern.size() - offset) }));
                const ssize_t n = ::write(m_fd, m_pattern.constData() + offset, size_t(chunk));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return;
                written += n;
                offset = (offset + int(n)) % m_pattern.size();
            }
        }
    }

    QByteArray m_pattern;
    int m_fd = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    qint64 m_target = 0;
    bool m_stop = false;
};

void ours(benchmark::State &state)
{
    const int lineLength = int(state.range(0));
    Writer writer(lineLength);
    if (!writer.start()) {
        state.SkipWithError("cannot open the far end");
        return;
    }
    SerialPort port;
    port.object(QStringLiteral("port"))->setMetaValue(pty->nearPath().toUtf8(), ObjectBase::Value);
    port.onCreate();
    if (port.object(QStringLiteral("connected"))->peekValue() != QByteArray(1, '\1')) {
        state.SkipWithError("SerialPort did not connect");
        return;
    }
    // A host that counts the frames it is told of.
    qint64 frames = 0;
    QObject::connect(&port, &ComponentBase::published, [&frames](const QString &name) {
        if (name == QLatin1String("receivedText"))
            ++frames;
    });
    // Wakes the loop now and then, so that a stall ends at the time limit.
    QTimer wake;
    wake.start(100);
    qint64 expected = 0;
    for (auto _ : state) {
        writer.add(iterationBytes);
        expected += iterationBytes / lineLength;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (frames < expected && std::chrono::steady_clock::now() < limit)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (frames < expected) {
            state.SkipWithError(QByteArray::number(expected - frames) + " lines did not arrive");
            break;
        }
    }
    port.onDestroy();
    state.SetBytesProcessed(state.iterations() * iterationBytes);
}

void baseline(benchmark::State &state)
{
    const int lineLength = int(state.range(0));
    Writer writer(lineLength);
    if (!writer.start()) {
        state.SkipWithError("cannot open the far end");
        return;
    }
    const int fd = ::open(pty->nearPath().toLocal8Bit().constData(),
                          O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || !makeRaw(fd)) {
        state.SkipWithError("cannot open the near end");
        return;
    }
    QByteArray buffer(65536, Qt::Uninitialized);
    qint64 lines = 0;
    qint64 expected = 0;
    for (auto _ : state) {
        writer.add(iterationBytes);
        expected += iterationBytes / lineLength;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (lines < expected && std::chrono::steady_clock::now() < limit) {
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::read(fd, buffer.data(), size_t(buffer.size()));
            for (const char *at = buffer.constData(), *end = at + qMax<ssize_t>(n, 0);
                 (at = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)))); ++at)
                ++lines;
        }
        if (lines < expected) {
            state.SkipWithError(QByteArray::number(expected - lines) + " lines did not arrive");
            break;
        }
    }
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * iterationBytes);
}

} // namespace

BENCHMARK(ours)->Name("serialport/line64/ours")->Arg(64)->MinTime(2.0)->UseRealTime();
BENCHMARK(baseline)->Name("serialport/line64/baseline")->Arg(64)->MinTime(2.0)->UseRealTime();
BENCHMARK(ours)->Name("serialport/line1k/ours")->Arg(1024)->MinTime(2.0)->UseRealTime();
BENCHMARK(baseline)->Name("serialport/line1k/baseline")->Arg(1024)->MinTime(2.0)->UseRealTime();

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
