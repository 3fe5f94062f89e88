#include "audiodevices.h"

#include <QElapsedTimer>

#include <pulse/pulseaudio.h>

namespace {

constexpr int answerWithinMs = 1000;
constexpr int pollStepUs = 50000;

struct Listing
{
    QStringList names;
    bool done = false;
};

void sinkListed(pa_context *, const pa_sink_info *info, int eol, void *data)
{
    auto *listing = static_cast<Listing *>(data);
    if (eol) {
        listing->done = true;
        return;
    }
    if (info && info->name)
        listing->names.append(QString::fromUtf8(info->name));
}

} // namespace

// A connection of its own on a private main loop, run here until the list is complete: the list
// is asked for rarely (a component made, its device written), and a server that does not answer
// within the time limit gives an empty list rather than a hang.
QStringList AudioDevices::outputNames()
{
    Listing listing;
    pa_mainloop *loop = pa_mainloop_new();
    if (!loop)
        return {};
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "vyPeriphery device list");
    pa_operation *operation = nullptr;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        QElapsedTimer clock;
        clock.start();
        while (!listing.done && clock.elapsed() < answerWithinMs) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state))
                break;
            if (state == PA_CONTEXT_READY && !operation) {
                operation = pa_context_get_sink_info_list(context, &sinkListed, &listing);
                if (!operation)
                    break;
            }
            if (pa_mainloop_prepare(loop, pollStepUs) < 0 || pa_mainloop_poll(loop) < 0
                || pa_mainloop_dispatch(loop) < 0)
                break;
        }
    }
    if (operation) {
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return listing.done ? listing.names : QStringList();
}
