// Builds without the audio server's client library: the tone components use Qt's output.

#include "toneoutput.h"

std::unique_ptr<ToneOutput> createPulseToneOutput(QObject *, const ToneOutput::Handlers &,
                                                  std::shared_ptr<ToneSource>)
{
    return nullptr;
}
