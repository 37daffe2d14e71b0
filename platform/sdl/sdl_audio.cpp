// The graphics-mode bell: a square tone queued on an SDL audio device opened on first use.
#include "sdl_audio.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstring>

namespace platform {

namespace {

constexpr int kToneHz = 880;
constexpr int kToneMs = 150;
constexpr int kFadeMs = 2;  // soft edges, so the tone does not click in and out
constexpr double kLevel = 0.2;

// ALSA reports a missing sound card on standard error by itself. When SDL has loaded it, give
// it a handler that says nothing: the bell is allowed to be silent, never to be noisy.
void quietalsaerrors(const char*, int, const char*, int, const char*, ...) {}

void silencealsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (alsa == nullptr) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
        set(quietalsaerrors);
    }
    dlclose(alsa);  // SDL still holds its own reference
}

std::vector<std::int16_t> squarewave(int rate) {
    const int samples = rate * kToneMs / 1000;
    const int fade = rate * kFadeMs / 1000;
    std::vector<std::int16_t> wave(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        const bool high = (2L * i * kToneHz / rate) % 2 == 0;
        double level = kLevel * 32767.0;
        if (i < fade) level *= static_cast<double>(i) / fade;
        if (samples - i < fade) level *= static_cast<double>(samples - i) / fade;
        wave[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(high ? level : -level);
    }
    return wave;
}

}  // namespace

SdlBell::~SdlBell() {
    close();
}

void SdlBell::open() {
    if (tried_) return;
    tried_ = true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    const char* driver = SDL_GetCurrentAudioDriver();
    if (driver != nullptr && std::strcmp(driver, "alsa") == 0) silencealsa();
    SDL_AudioSpec want{};
    want.freq = 22050;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    tone_ = squarewave(have.freq);
    SDL_PauseAudioDevice(device_, 0);
}

void SdlBell::ring() {
    open();
    if (device_ == 0) return;
    const auto bytes = static_cast<Uint32>(tone_.size() * sizeof(std::int16_t));
    // A bell while the last one still sounds adds nothing: a burst must not become a long tone.
    if (SDL_GetQueuedAudioSize(device_) > bytes / 2) return;
    SDL_QueueAudio(device_, tone_.data(), bytes);
}

void SdlBell::close() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device_ = 0;
    }
    tried_ = false;
}

}  // namespace platform
