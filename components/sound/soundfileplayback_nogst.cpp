#include "soundfileplayback.h"

namespace {

// Stands in where the project was built without GStreamer: every file fails with the reason.
class UnavailableSoundFilePlayback : public SoundFilePlayback
{
public:
    void open(const QString &) override
    {
        emit failed(QStringLiteral("this build has no GStreamer, which plays sound files "
                                   "(scripts/setup.sh installs libgstreamer1.0-dev)"));
    }
    void close() override { }
    void play() override { }
    void pause() override { }
    void stop() override { }
    void seek(qint64) override { }
    void setLoop(bool) override { }
    void setVolume(double) override { }
    void setDevice(const QString &) override { }
    bool isPlaying() const override { return false; }
    qint64 positionMs() const override { return 0; }
    qint64 durationMs() const override { return -1; }
};

} // namespace

std::unique_ptr<SoundFilePlayback> SoundFilePlayback::create()
{
    return std::make_unique<UnavailableSoundFilePlayback>();
}
