// The link on a private broker. Every row compares it with a bare libmosquitto client through the
// same broker in the same run, the bare client working on the main thread as the link does; the
// subscribers (and the publisher of "/set" messages) are bare clients served by threads of their
// own, so that the figures hold the link's work and not theirs:
//  - key: a key handed to Keyboard (by the fake key source, which calls it at once) until a
//    subscriber has the "key" message, against a bare client publishing the same message to the
//    same subscriber; 1000 samples of each, taken in turn; median and 99th percentile. The key
//    also sends "keyText" (QoS 1) and a log line (QoS 0): the key-3msg row compares with a bare
//    client that publishes those three messages. The counter sent_us is the part until the
//    "key" message was written to the socket.
//  - out: messages per second from a state output (KeyboardArrows "Up", pressed and released) to
//    a subscriber at QoS 1, against a bare client publishing the same retained messages; bursts
//    of 2000, every message must arrive, in order.
//  - in: "/set" messages per second from a publisher at QoS 1 written into a setting
//    (KeyboardArrows "AcceptWASD"), against a bare client receiving the same messages; every one
//    must be written, and its echo must arrive.
//  - restart: the broker killed and started again at once on its port: from its first accepted
//    connection to a subscriber holding $state "ready" and every retained topic of the device,
//    against a bare client that publishes the same retained set the moment the broker accepts.
#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QJsonObject>
#include <QMap>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "baremqttclient.h"
#include "componentbase.h"
#include "componentfactory.h"
#include "fakekeysource.h"
#include "homielink.h"
#include "httpgetrequest.h"
#include "keyboard.h"
#include "keyboardarrows.h"
#include "linksettings.h"
#include "modulebaseapprkv.h"
#include "mosquittobroker.h"
#include "mqtttestclient.h"
#include "objectbase.h"
#include "setup.h"
#include "xkeysymbol.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int keyCount = 1000;
constexpr int keyWarmUp = 50;
constexpr int rateRounds = 6;
constexpr int messagesPerRound = 2000;
constexpr int restartReps = 5;

const QString bareBase = QStringLiteral("homie/5/bench-bare/");

// The broker of the key, out and in rows; the restart row has its own.
MosquittoBroker *sharedBroker = nullptr;
QAbstractEventDispatcher *mainDispatcher = nullptr;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

Clock::time_point timePoint(Clock::rep ticks)
{
    return Clock::time_point(Clock::duration(ticks));
}

double percentile(std::vector<double> values, int p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * p / 100)];
}

// Ends a wait of the main thread in serveUntil() from another thread.
void wakeMain()
{
    mainDispatcher->wakeUp();
}

// Serves the main thread's event loop, where the link lives, until done() holds; false when it
// did not within timeoutMs.
bool serveUntil(const std::function<bool()> &done, int timeoutMs)
{
    // So that the wait sees the deadline even when nothing else happens.
    QTimer tick;
    tick.start(20);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The types the rows use, without the audio types (their prototypes talk to the audio server).
std::unique_ptr<ModuleBaseAppRKV> makeModule()
{
    auto module = std::make_unique<ModuleBaseAppRKV>(
        QStringLiteral("vyPeriphery"), QStringLiteral("127.0.0.1"), QStringLiteral("8080"));
    module->registerComponentType(new HttpGetRequest(nullptr), &createComponent<HttpGetRequest>);
    module->registerComponentType(new Keyboard(nullptr), &createComponent<Keyboard>);
    module->registerComponentType(new KeyboardArrows(nullptr), &createComponent<KeyboardArrows>);
    return module;
}

// Every retained topic under base as a new subscriber gets it, once "ready" is among them.
QMap<QString, QByteArray> retainedSet(quint16 port, const QString &base)
{
    QMap<QString, QByteArray> out;
    for (int attempt = 0; attempt < 50 && out.value(base + QStringLiteral("$state")) != "ready";
         ++attempt) {
        out.clear();
        MqttTestClient client;
        if (!client.connectToBroker(port) || !client.subscribe(base + QStringLiteral("#"))
            || !client.sync())
            continue;
        for (const MqttTestClient::Message &m : client.messages()) {
            if (m.retained)
                out.insert(m.topic, m.payload);
        }
    }
    return out;
}

// A module with a setup and the link on it; the link goes before the module.
struct Rig
{
    std::unique_ptr<ModuleBaseAppRKV> module;
    std::unique_ptr<HomieLink> link;

    bool start(const char *setup, quint16 port, const QString &device)
    {
        module = makeModule();
        Setup s(*module);
        if (!s.loadJson(setup) || !s.problems().isEmpty())
            return false;
        const QJsonObject section {
            { "host", "127.0.0.1" }, { "port", port }, { "device", device }, { "name", device }
        };
        QStringList problems;
        link = std::make_unique<HomieLink>(*module,
                                           LinkSettings::fromJson(section, *module, &problems));
        if (!problems.isEmpty())
            return false;
        link->start();
        // Ready once the broker holds "ready", and so everything the link sent before it: a
        // subscriber that comes earlier may get the announced values as news.
        return serveUntil([this] { return link->state() == HomieLink::State::Ready; }, 10000)
            && retainedSet(port, link->baseTopic()).value(topic(QStringLiteral("$state")))
            == "ready";
    }
    QString topic(const QString &rest) const { return link->baseTopic() + rest; }
    ~Rig()
    {
        link.reset();
        module.reset();
    }
};

// --- key press to subscriber ---------------------------------------------------------------

// Samples of one kind: medians and 99th percentiles.
struct KeySamples
{
    std::vector<double> latency;
    // Until the key's message was written to the socket: the part spent in this process.
    std::vector<double> sent;

    double median() const { return percentile(latency, 50); }
    double p99() const { return percentile(latency, 99); }
    double sentMedian() const { return percentile(sent, 50); }
};

struct KeyFigures
{
    KeySamples ours;
    // A bare client publishing the key's message alone.
    KeySamples bare;
    // A bare client publishing the three messages a key press makes the link send.
    KeySamples bareAll;
    std::string error;
};

KeyFigures measureKeys()
{
    KeyFigures f;
    Rig rig;
    if (!rig.start(R"({"version": 2, "instances": [{"type": "Keyboard", "name": "Keys"}]})",
                   sharedBroker->port(), QStringLiteral("bench-keys"))) {
        f.error = "the link did not get ready";
        return f;
    }
    const QString oursKey = rig.topic(QStringLiteral("keys/key"));
    const QString bareKey = bareBase + QStringLiteral("keys/key");
    const QString bareText = bareBase + QStringLiteral("keys/keytext");
    const QString bareLog = bareBase + QStringLiteral("$log/info");

    std::atomic<int> keys { 0 };
    std::atomic<int> others { 0 };
    std::atomic<Clock::rep> arrived { 0 };
    BareMqttClient subscriber(QStringLiteral("bench-key-subscriber"));
    subscriber.setMessageHandler(
        [&](const QString &topic, const QByteArray &, bool, Clock::time_point at) {
            if (topic == oursKey || topic == bareKey) {
                arrived = at.time_since_epoch().count();
                ++keys;
            } else {
                ++others;
            }
            wakeMain();
        });
    BareMqttClient publisher(QStringLiteral("bench-key-publisher"));
    if (!subscriber.connectTo(sharedBroker->port(), true) || !subscriber.subscribe(oursKey, 1)
        || !subscriber.subscribe(rig.topic(QStringLiteral("keys/keytext")), 1)
        || !subscriber.subscribe(rig.topic(QStringLiteral("$log/info")), 1)
        || !subscriber.subscribe(bareKey, 1) || !subscriber.subscribe(bareText, 1)
        || !subscriber.subscribe(bareLog, 1) || !publisher.connectTo(sharedBroker->port(), false)) {
        f.error = "the bare clients could not connect";
        return f;
    }

    // Connected after the link, so called once the link has written the key's message.
    Clock::time_point keySent;
    QObject::connect(rig.module->instance(QStringLiteral("Keys")), &ComponentBase::published,
                     [&](const QString &name) {
                         if (name == QLatin1String("key"))
                             keySent = Clock::now();
                     });

    // Both publishers are served by this thread's event loop and read what the broker answers
    // as it comes; a sample waits there, woken by the subscriber, until the key and the messages
    // that follow it have arrived. (A bare client waiting in its own loop would leave this
    // thread asleep in a time-out, and the next sample would start on a cold processor.)
    QSocketNotifier publisherReads(publisher.socket(), QSocketNotifier::Read);
    QObject::connect(&publisherReads, &QSocketNotifier::activated, [&] { publisher.loop(0); });
    const auto through = [&](int keysBefore, int othersBefore, int following) {
        return [&keys, &others, keysBefore, othersBefore, following] {
            return keys > keysBefore && others >= othersBefore + following;
        };
    };
    // One sample: false when the messages did not come.
    const auto ours = [&](bool counted) {
        const int keysBefore = keys;
        const int othersBefore = others;
        const Clock::time_point start = Clock::now();
        FakeKeySource::press(XKeySymbol::a);
        FakeKeySource::release(XKeySymbol::a);
        if (!serveUntil(through(keysBefore, othersBefore, 2), 5000))
            return false;
        QCoreApplication::processEvents();
        if (counted) {
            f.ours.latency.push_back(seconds(timePoint(arrived) - start));
            f.ours.sent.push_back(seconds(keySent - start));
        }
        return true;
    };
    const auto bare = [&](bool all, bool counted) {
        const int keysBefore = keys;
        const int othersBefore = others;
        const Clock::time_point start = Clock::now();
        publisher.publish(bareKey, "65", 1, false);
        const Clock::time_point written = Clock::now();
        if (all) {
            publisher.publish(bareText, "a", 1, false);
            publisher.publish(bareLog, "Keys: a", 0, false);
        }
        if (!serveUntil(through(keysBefore, othersBefore, all ? 2 : 0), 5000))
            return false;
        QCoreApplication::processEvents();
        if (counted) {
            KeySamples &samples = all ? f.bareAll : f.bare;
            samples.latency.push_back(seconds(timePoint(arrived) - start));
            samples.sent.push_back(seconds(written - start));
        }
        return true;
    };
    // The three kinds take turns, each first in a third of the rounds: what one leaves for the
    // broker and the subscriber to finish falls on each of the others alike.
    for (int i = 0; i < keyWarmUp + keyCount; ++i) {
        const bool counted = i >= keyWarmUp;
        for (int k = 0; k < 3; ++k) {
            const int kind = (i + k) % 3;
            const bool arrivedAll = kind == 0 ? ours(counted) : bare(kind == 2, counted);
            if (!arrivedAll) {
                f.error = kind == 0 ? "a key did not reach the subscriber"
                                    : "a bare message did not reach the subscriber";
                return f;
            }
        }
    }
    return f;
}

const KeyFigures &keyFigures()
{
    static const KeyFigures f = measureKeys();
    return f;
}

void reportKey(benchmark::State &state, KeySamples KeyFigures::*which, bool median)
{
    const KeyFigures &f = keyFigures();
    const KeySamples &samples = f.*which;
    for (auto _ : state) {
        if (!f.error.empty()) {
            state.SkipWithError(f.error.c_str());
            return;
        }
        state.SetIterationTime(median ? samples.median() : samples.p99());
    }
    state.counters["keys"] = keyCount;
    state.counters["sent_us"] = samples.sentMedian() * 1e6;
}

// --- messages per second -------------------------------------------------------------------

struct RateFigures
{
    // Seconds for every message of every round.
    double ours = 0;
    double base = 0;
    std::string error;
};

// Messages on one topic at a subscriber: how many, whether each alternated "true" / "false"
// starting with "true", and when the one awaited came.
struct TopicCount
{
    std::atomic<int> count { 0 };
    std::atomic<int> disordered { 0 };
    std::atomic<int> target { INT_MAX };
    std::atomic<Clock::rep> reachedAt { 0 };

    void take(const QByteArray &payload, Clock::time_point at)
    {
        const int n = ++count;
        if (payload != (n % 2 == 1 ? QByteArrayLiteral("true") : QByteArrayLiteral("false")))
            ++disordered;
        if (n == target) {
            reachedAt = at.time_since_epoch().count();
            wakeMain();
        }
    }
    // What a round must deliver: every message, in order.
    std::string check(int expected, const char *what) const
    {
        if (count != expected)
            return std::string(what) + ": " + std::to_string(count) + " of "
                + std::to_string(expected) + " messages arrived";
        if (disordered > 0)
            return std::string(what) + ": " + std::to_string(disordered) + " messages out of order";
        return std::string();
    }
};

const char arrowsSetup[]
    = R"({"version": 2, "instances": [{"type": "KeyboardArrows", "name": "Arrows"}]})";

RateFigures measureOut()
{
    RateFigures f;
    Rig rig;
    if (!rig.start(arrowsSetup, sharedBroker->port(), QStringLiteral("bench-out"))) {
        f.error = "the link did not get ready";
        return f;
    }
    const QString oursTopic = rig.topic(QStringLiteral("arrows/up"));
    const QString bareTopic = bareBase + QStringLiteral("arrows/up");
    TopicCount ours, bare;
    BareMqttClient subscriber(QStringLiteral("bench-out-subscriber"));
    subscriber.setMessageHandler(
        [&](const QString &topic, const QByteArray &payload, bool retained, Clock::time_point at) {
            // The value the broker held when the subscription was made is not part of a round.
            if (!retained)
                (topic == oursTopic ? ours : bare).take(payload, at);
        });
    BareMqttClient publisher(QStringLiteral("bench-out-publisher"));
    if (!subscriber.connectTo(sharedBroker->port(), true) || !subscriber.subscribe(oursTopic, 1)
        || !subscriber.subscribe(bareTopic, 1)
        || !publisher.connectTo(sharedBroker->port(), false)) {
        f.error = "the bare clients could not connect";
        return f;
    }

    double oursTime = 0;
    double bareTime = 0;
    for (int round = 0; round < rateRounds; ++round) {
        ours.target = ours.count + messagesPerRound;
        const Clock::time_point oursStart = Clock::now();
        for (int i = 0; i < messagesPerRound / 2; ++i) {
            FakeKeySource::press(XKeySymbol::Up);
            FakeKeySource::release(XKeySymbol::Up);
        }
        if (!serveUntil([&] { return ours.count >= ours.target; }, 30000)) {
            f.error = ours.check((round + 1) * messagesPerRound, "link");
            return f;
        }
        oursTime += seconds(timePoint(ours.reachedAt) - oursStart);

        bare.target = bare.count + messagesPerRound;
        const Clock::time_point bareStart = Clock::now();
        for (int i = 0; i < messagesPerRound; ++i)
            publisher.publish(bareTopic, i % 2 == 0 ? "true" : "false", 1, true);
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
        while (bare.count < bare.target && Clock::now() < deadline)
            publisher.loop(1);
        if (bare.count < bare.target) {
            f.error = bare.check((round + 1) * messagesPerRound, "bare client");
            return f;
        }
        bareTime += seconds(timePoint(bare.reachedAt) - bareStart);
    }
    // Late duplicates would show here.
    serveUntil([] { return false; }, 200);
    const int total = rateRounds * messagesPerRound;
    f.error = ours.check(total, "link");
    if (f.error.empty())
        f.error = bare.check(total, "bare client");
    f.ours = oursTime;
    f.base = bareTime;
    return f;
}

RateFigures measureIn()
{
    RateFigures f;
    Rig rig;
    if (!rig.start(arrowsSetup, sharedBroker->port(), QStringLiteral("bench-in"))) {
        f.error = "the link did not get ready";
        return f;
    }
    ObjectBase *wasd
        = rig.module->instance(QStringLiteral("Arrows"))->object(QStringLiteral("AcceptWASD"));
    const QString oursSet = rig.topic(QStringLiteral("arrows/acceptwasd/set"));
    const QString bareSet = bareBase + QStringLiteral("arrows/acceptwasd/set");

    // Every value written is echoed: the echoes show that each message was written, in order.
    TopicCount echoes;
    BareMqttClient echoSubscriber(QStringLiteral("bench-in-echoes"));
    echoSubscriber.setMessageHandler(
        [&](const QString &, const QByteArray &payload, bool retained, Clock::time_point at) {
            if (!retained)
                echoes.take(payload, at);
        });
    // Served on this thread, as the link is.
    int bareReceived = 0;
    BareMqttClient receiver(QStringLiteral("bench-in-receiver"));
    receiver.setMessageHandler(
        [&](const QString &, const QByteArray &, bool, Clock::time_point) { ++bareReceived; });
    BareMqttClient publisher(QStringLiteral("bench-in-publisher"));
    if (!echoSubscriber.connectTo(sharedBroker->port(), true)
        || !echoSubscriber.subscribe(rig.topic(QStringLiteral("arrows/acceptwasd")), 1)
        || !receiver.connectTo(sharedBroker->port(), false) || !receiver.subscribe(bareSet, 1)
        || !publisher.connectTo(sharedBroker->port(), true)) {
        f.error = "the bare clients could not connect";
        return f;
    }

    double oursTime = 0;
    double bareTime = 0;
    const quint64 refusedBefore = rig.link->counters().refused;
    for (int round = 0; round < rateRounds; ++round) {
        const quint64 target = rig.link->counters().received + messagesPerRound;
        const Clock::time_point oursStart = Clock::now();
        for (int i = 0; i < messagesPerRound; ++i)
            publisher.publish(oursSet, i % 2 == 0 ? "true" : "false", 1, false);
        if (!serveUntil([&] { return rig.link->counters().received >= target; }, 30000)) {
            f.error = "link: " + std::to_string(target - rig.link->counters().received)
                + " /set messages did not arrive";
            return f;
        }
        oursTime += seconds(Clock::now() - oursStart);
        if (!serveUntil([&] { return echoes.count >= (round + 1) * messagesPerRound; }, 10000)
            || rig.link->counters().refused != refusedBefore
            || wasd->peekValue() != QByteArray(1, '\0')) {
            f.error = echoes.check((round + 1) * messagesPerRound, "link echoes");
            if (f.error.empty())
                f.error = "link: a /set was refused or not written";
            return f;
        }

        const int bareTarget = bareReceived + messagesPerRound;
        const Clock::time_point bareStart = Clock::now();
        for (int i = 0; i < messagesPerRound; ++i)
            publisher.publish(bareSet, i % 2 == 0 ? "true" : "false", 1, false);
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
        while (bareReceived < bareTarget && Clock::now() < deadline)
            receiver.loop(1);
        if (bareReceived < bareTarget) {
            f.error = "bare client: " + std::to_string(bareTarget - bareReceived)
                + " messages did not arrive";
            return f;
        }
        bareTime += seconds(Clock::now() - bareStart);
    }
    const int total = rateRounds * messagesPerRound;
    serveUntil([] { return false; }, 200);
    for (int i = 0; i < 5; ++i)
        receiver.loop(10);
    f.error = echoes.check(total, "link echoes");
    if (f.error.empty() && rig.link->counters().received != quint64(total))
        f.error = "link: " + std::to_string(rig.link->counters().received) + " of "
            + std::to_string(total) + " /set messages received";
    if (f.error.empty() && bareReceived != total)
        f.error = "bare client: " + std::to_string(bareReceived) + " of " + std::to_string(total)
            + " messages received";
    f.ours = oursTime;
    f.base = bareTime;
    return f;
}

const RateFigures &outFigures()
{
    static const RateFigures f = measureOut();
    return f;
}

const RateFigures &inFigures()
{
    static const RateFigures f = measureIn();
    return f;
}

void reportRate(benchmark::State &state, const RateFigures &(*source)(), bool ours)
{
    const RateFigures &f = source();
    for (auto _ : state) {
        if (!f.error.empty()) {
            state.SkipWithError(f.error.c_str());
            return;
        }
        state.SetIterationTime(ours ? f.ours : f.base);
    }
    state.SetItemsProcessed(rateRounds * messagesPerRound);
}

// --- broker restart ------------------------------------------------------------------------

// Restarts a broker on a thread that lasts as long as the keeper: a broker's process is killed
// when the thread that started it ends, and the main thread must stay free for the link.
class BrokerKeeper
{
public:
    BrokerKeeper()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }
    ~BrokerKeeper()
    {
        m_thread.quit();
        m_thread.wait();
    }
    void restart(MosquittoBroker &broker)
    {
        m_result = 0;
        QMetaObject::invokeMethod(
            &m_context,
            [this, &broker] {
                m_result = broker.restart() ? 1 : -1;
                wakeMain();
            },
            Qt::QueuedConnection);
    }
    // 0 while the restart runs, then 1 when the broker is back, -1 when it is not.
    int result() const { return m_result; }

private:
    QThread m_thread;
    QObject m_context;
    std::atomic<int> m_result { 0 };
};

// Connects to the port until the connection is accepted; the moment it was.
bool waitAccepting(quint16 port, int timeoutMs, Clock::time_point *at)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool accepted
            = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        *at = Clock::now();
        if (fd >= 0)
            ::close(fd);
        if (accepted)
            return true;
        if (*at >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// One restart of the broker, watched: kills it, has the keeper start it again at once on its
// port, notes its first accepted connection, then subscribes to everything under base and notes
// when the subscriber holds every topic of goal with its payload.
class Restart
{
public:
    Restart(MosquittoBroker &broker, BrokerKeeper &keeper, const QString &base,
            const QMap<QString, QByteArray> &goal)
        : m_broker(broker)
        , m_keeper(keeper)
        , m_base(base)
        , m_goal(goal)
        , m_subscriber(QStringLiteral("bench-restart-subscriber"))
    {
        m_subscriber.setMessageHandler([this](const QString &topic, const QByteArray &payload, bool,
                                              Clock::time_point at) {
            m_seen.insert(topic, payload);
            if (m_initAt == 0 && payload == "init" && topic == m_base + QStringLiteral("$state"))
                m_initAt = at.time_since_epoch().count();
            if (m_met || !holdsGoal())
                return;
            m_metAt = at.time_since_epoch().count();
            m_met = true;
            wakeMain();
        });
    }
    ~Restart()
    {
        if (m_prober.joinable())
            m_prober.join();
    }

    void begin()
    {
        m_broker.kill();
        m_keeper.restart(m_broker);
        m_prober = std::thread([this] {
            Clock::time_point at;
            if (waitAccepting(m_broker.port(), 15000, &at)) {
                m_acceptedAt = at.time_since_epoch().count();
                m_accepted = true;
                wakeMain();
                m_subscribed = m_subscriber.connectTo(m_broker.port(), true)
                    && m_subscriber.subscribe(m_base + QStringLiteral("#"), 1);
            }
            m_probed = true;
            wakeMain();
        });
    }
    bool accepted() const { return m_accepted; }
    bool met() const { return m_met; }
    // From the first accepted connection to the subscriber holding the goal.
    double figure() const { return seconds(timePoint(m_metAt) - timePoint(m_acceptedAt)); }
    Clock::time_point acceptedAt() const { return timePoint(m_acceptedAt); }
    // From $state "init", the device's first message on the new connection, to the subscriber
    // holding the goal; 0 when the subscriber came too late to see "init".
    double announcing() const
    {
        return m_initAt == 0 ? 0 : seconds(timePoint(m_metAt) - timePoint(m_initAt));
    }
    // Waits for the probe and the keeper; why the restart failed, or empty.
    std::string finish()
    {
        serveUntil([this] { return m_probed && m_keeper.result() != 0; }, 30000);
        if (m_prober.joinable())
            m_prober.join();
        if (!m_accepted || m_keeper.result() != 1)
            return "the broker did not come back";
        if (!m_subscribed)
            return "the subscriber could not join the restarted broker";
        return std::string();
    }

private:
    bool holdsGoal() const
    {
        for (auto it = m_goal.begin(); it != m_goal.end(); ++it) {
            const auto seen = m_seen.constFind(it.key());
            if (seen == m_seen.constEnd() || seen.value() != it.value())
                return false;
        }
        return true;
    }

    MosquittoBroker &m_broker;
    BrokerKeeper &m_keeper;
    QString m_base;
    QMap<QString, QByteArray> m_goal;
    // Only the subscriber's thread touches it.
    QMap<QString, QByteArray> m_seen;
    BareMqttClient m_subscriber;
    std::thread m_prober;
    std::atomic<bool> m_accepted { false };
    std::atomic<bool> m_probed { false };
    std::atomic<bool> m_subscribed { false };
    std::atomic<bool> m_met { false };
    std::atomic<Clock::rep> m_acceptedAt { 0 };
    std::atomic<Clock::rep> m_metAt { 0 };
    std::atomic<Clock::rep> m_initAt { 0 };
};

struct RestartFigures
{
    double oursMedian = 0;
    double oursMax = 0;
    double baseMedian = 0;
    double baseMax = 0;
    // From the first accepted connection to the link's own "ready" state.
    double linkReady = 0;
    // The link's wait before the attempt that connected.
    double retryMs = 0;
    // From the link's $state "init" on the new connection to the subscriber holding everything.
    double announcing = 0;
    int topics = 0;
    std::string error;
};

RestartFigures measureRestart()
{
    RestartFigures f;
    BrokerKeeper keeper;
    MosquittoBroker broker;
    if (!broker.start()) {
        f.error = "the broker did not start";
        return f;
    }
    std::vector<double> ours, base, linkReady, retries, announcing;
    QMap<QString, QByteArray> goal;
    Clock::time_point readyAt = Clock::now();
    int lastRetryMs = 0;
    {
        Rig rig;
        if (!rig.start(R"({"version": 2, "instances": [
                            {"type": "Keyboard", "name": "Keys"},
                            {"type": "KeyboardArrows", "name": "Arrows",
                             "settings": {"AcceptWASD": true}},
                            {"type": "HttpGetRequest", "name": "Web"}]})",
                       broker.port(), QStringLiteral("bench-restart"))) {
            f.error = "the link did not get ready";
            return f;
        }
        goal = retainedSet(broker.port(), rig.link->baseTopic());
        if (goal.value(rig.topic(QStringLiteral("$state"))) != "ready") {
            f.error = "the broker did not hold the device's retained set";
            return f;
        }
        f.topics = goal.size();
        readyAt = Clock::now();
        QObject::connect(rig.link.get(), &HomieLink::stateChanged,
                         [&](HomieLink::State state, const QString &) {
                             if (state == HomieLink::State::Ready)
                                 readyAt = Clock::now();
                         });
        QObject::connect(rig.link.get(), &HomieLink::retryScheduled,
                         [&](int delayMs) { lastRetryMs = delayMs; });
        for (int rep = 0; rep < restartReps; ++rep) {
            // A connection the broker drops within quickDropMs counts towards a conflict of
            // device ids: the next outage waits until the link has been up longer than that.
            serveUntil(
                [&] {
                    return Clock::now() - readyAt
                        > std::chrono::milliseconds(HomieLink::quickDropMs + 200);
                },
                HomieLink::quickDropMs + 1000);
            Restart restart(broker, keeper, rig.link->baseTopic(), goal);
            restart.begin();
            if (!serveUntil([&] { return restart.met(); }, 20000)) {
                f.error = restart.finish();
                if (f.error.empty())
                    f.error = "the device did not come back with every retained topic";
                return f;
            }
            f.error = restart.finish();
            if (!f.error.empty())
                return f;
            serveUntil([&] { return rig.link->state() == HomieLink::State::Ready; }, 5000);
            ours.push_back(restart.figure());
            linkReady.push_back(seconds(readyAt - restart.acceptedAt()));
            retries.push_back(lastRetryMs);
            if (restart.announcing() > 0)
                announcing.push_back(restart.announcing());
        }
    }

    // The bare device: the same retained set under its own base, published by a client that
    // connects the moment the broker accepts.
    const QString base0 = QStringLiteral("homie/5/bench-restart/");
    const QString bareDevice = QStringLiteral("homie/5/bench-bare-restart/");
    QMap<QString, QByteArray> bareGoal;
    for (auto it = goal.begin(); it != goal.end(); ++it)
        bareGoal.insert(bareDevice + it.key().mid(base0.size()), it.value());
    for (int rep = 0; rep < restartReps; ++rep) {
        Restart restart(broker, keeper, bareDevice, bareGoal);
        restart.begin();
        if (!serveUntil([&] { return restart.accepted(); }, 15000)) {
            f.error = restart.finish();
            return f;
        }
        BareMqttClient device(QStringLiteral("bench-bare-restart"));
        bool published = device.connectTo(broker.port(), false);
        const QString state = bareDevice + QStringLiteral("$state");
        published = published && device.publish(state, "init", 1, true);
        for (auto it = bareGoal.begin(); it != bareGoal.end(); ++it) {
            if (it.key() != state)
                published = published && device.publish(it.key(), it.value(), 1, true);
        }
        published = published && device.publish(state, "ready", 1, true);
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
        while (published && !restart.met() && Clock::now() < deadline)
            device.loop(1);
        f.error = restart.finish();
        if (f.error.empty() && !restart.met())
            f.error = "the bare device did not come back with every retained topic";
        if (!f.error.empty())
            return f;
        base.push_back(restart.figure());
    }
    f.oursMedian = percentile(ours, 50);
    f.oursMax = percentile(ours, 100);
    f.baseMedian = percentile(base, 50);
    f.baseMax = percentile(base, 100);
    f.linkReady = percentile(linkReady, 50);
    f.retryMs = percentile(retries, 50);
    f.announcing = percentile(announcing, 50);
    return f;
}

const RestartFigures &restartFigures()
{
    static const RestartFigures f = measureRestart();
    return f;
}

void reportRestart(benchmark::State &state, bool ours)
{
    const RestartFigures &f = restartFigures();
    for (auto _ : state) {
        if (!f.error.empty()) {
            state.SkipWithError(f.error.c_str());
            return;
        }
        state.SetIterationTime(ours ? f.oursMedian : f.baseMedian);
    }
    state.counters["restarts"] = restartReps;
    state.counters["topics"] = f.topics;
    state.counters["max_s"] = ours ? f.oursMax : f.baseMax;
    if (ours) {
        state.counters["link_ready_s"] = f.linkReady;
        state.counters["retry_ms"] = f.retryMs;
        state.counters["announce_s"] = f.announcing;
    }
}

} // namespace

BENCHMARK_CAPTURE(reportKey, ours_median, &KeyFigures::ours, true)
    ->Name("link/key-median/ours")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(reportKey, baseline_median, &KeyFigures::bare, true)
    ->Name("link/key-median/baseline")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(reportKey, ours_p99, &KeyFigures::ours, false)
    ->Name("link/key-p99/ours")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(reportKey, baseline_p99, &KeyFigures::bare, false)
    ->Name("link/key-p99/baseline")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(reportKey, ours_median_all, &KeyFigures::ours, true)
    ->Name("link/key-3msg-median/ours")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(reportKey, baseline_median_all, &KeyFigures::bareAll, true)
    ->Name("link/key-3msg-median/baseline")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(reportRate, out_ours, &outFigures, true)
    ->Name("link/out/ours")
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK_CAPTURE(reportRate, out_baseline, &outFigures, false)
    ->Name("link/out/baseline")
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK_CAPTURE(reportRate, in_ours, &inFigures, true)
    ->Name("link/in/ours")
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK_CAPTURE(reportRate, in_baseline, &inFigures, false)
    ->Name("link/in/baseline")
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK_CAPTURE(reportRestart, ours, true)
    ->Name("link/restart/ours")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reportRestart, baseline, false)
    ->Name("link/restart/baseline")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FakeKeySource::useForGlobalKeyboard();
    mainDispatcher = QAbstractEventDispatcher::instance();
    // Bursts go beyond the broker's default queue of 1000 messages per client; a message the
    // broker dropped would be counted as lost by the link.
    MosquittoBroker broker;
    if (!broker.start({ QStringLiteral("max_queued_messages 0") })) {
        std::fprintf(stderr, "cannot start the broker (mosquitto)\n");
        return 1;
    }
    sharedBroker = &broker;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
