#include "host/sound/tone_output.hpp"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <cstdarg>
#include <deque>
#include <mutex>
#include <thread>

#include "formats/square_wave.hpp"

namespace ferrule::host {
namespace {

constexpr unsigned latency_us = 100000;
// Far more than the sound service ever lets wait; a flood beyond it is dropped.
constexpr std::size_t max_queued_notes = 4096;
// At exit the last sounds (a closing tune) still play, for at most this long.
constexpr std::size_t exit_grace_samples = ToneOutput::sample_rate;

// ALSA reports to stderr by default, which would land on the user's screen.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

// The ALSA library is loaded at the first sound, not at start-up: a program
// that never sounds does not carry it (or the maths library it pulls in).
struct Alsa {
  decltype(&snd_lib_error_set_handler) lib_error_set_handler;
  decltype(&snd_pcm_open) pcm_open;
  decltype(&snd_pcm_set_params) pcm_set_params;
  decltype(&snd_pcm_get_params) pcm_get_params;
  decltype(&snd_pcm_sw_params_malloc) pcm_sw_params_malloc;
  decltype(&snd_pcm_sw_params_current) pcm_sw_params_current;
  decltype(&snd_pcm_sw_params_set_start_threshold) pcm_sw_params_set_start_threshold;
  decltype(&snd_pcm_sw_params) pcm_sw_params;
  decltype(&snd_pcm_sw_params_free) pcm_sw_params_free;
  decltype(&snd_pcm_nonblock) pcm_nonblock;
  decltype(&snd_pcm_close) pcm_close;
  decltype(&snd_pcm_writei) pcm_writei;
  decltype(&snd_pcm_recover) pcm_recover;
  decltype(&snd_pcm_drain) pcm_drain;
  decltype(&snd_pcm_prepare) pcm_prepare;
};

template <class F>
bool find(void* library, const char* name, F& f) {
  f = reinterpret_cast<F>(::dlsym(library, name));
  return f != nullptr;
}

// Null when the library is not installed or lacks a function.
const Alsa* load_alsa() {
  void* lib = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return nullptr;
  static Alsa a;
  const bool all =
      find(lib, "snd_lib_error_set_handler", a.lib_error_set_handler) && find(lib, "snd_pcm_open", a.pcm_open) &&
      find(lib, "snd_pcm_set_params", a.pcm_set_params) && find(lib, "snd_pcm_get_params", a.pcm_get_params) &&
      find(lib, "snd_pcm_sw_params_malloc", a.pcm_sw_params_malloc) &&
      find(lib, "snd_pcm_sw_params_current", a.pcm_sw_params_current) &&
      find(lib, "snd_pcm_sw_params_set_start_threshold", a.pcm_sw_params_set_start_threshold) &&
      find(lib, "snd_pcm_sw_params", a.pcm_sw_params) && find(lib, "snd_pcm_sw_params_free", a.pcm_sw_params_free) &&
      find(lib, "snd_pcm_nonblock", a.pcm_nonblock) && find(lib, "snd_pcm_close", a.pcm_close) &&
      find(lib, "snd_pcm_writei", a.pcm_writei) && find(lib, "snd_pcm_recover", a.pcm_recover) &&
      find(lib, "snd_pcm_drain", a.pcm_drain) && find(lib, "snd_pcm_prepare", a.pcm_prepare);
  if (!all) {
    ::dlclose(lib);
    return nullptr;
  }
  a.lib_error_set_handler(quiet_alsa);
  return &a;  // kept loaded for the rest of the run
}

const Alsa* alsa() {
  static const Alsa* const loaded = load_alsa();
  return loaded;
}

snd_pcm_t* open_device(const std::string& name) {
  const Alsa* api = alsa();
  if (api == nullptr) return nullptr;
  snd_pcm_t* pcm = nullptr;
  // Non-blocking open: a device held by another program fails at once.
  if (api->pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
  snd_pcm_uframes_t buffer = 0, period = 0;
  snd_pcm_sw_params_t* sw = nullptr;
  bool ok = api->pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, ToneOutput::sample_rate, 1,
                                latency_us) == 0 &&
            api->pcm_get_params(pcm, &buffer, &period) == 0 && api->pcm_sw_params_malloc(&sw) == 0;
  // Start with the first period rather than a full buffer, so a note sounds when it is played.
  if (ok) {
    ok = api->pcm_sw_params_current(pcm, sw) == 0 && api->pcm_sw_params_set_start_threshold(pcm, sw, period) == 0 &&
         api->pcm_sw_params(pcm, sw) == 0;
  }
  if (sw) api->pcm_sw_params_free(sw);
  // The writer thread blocks in its writes; only the open had to be quick.
  if (!ok || api->pcm_nonblock(pcm, 0) < 0) {
    api->pcm_close(pcm);
    return nullptr;
  }
  return pcm;
}

}  // namespace

struct ToneOutput::Player {
  explicit Player(snd_pcm_t* opened, std::string device_name) : pcm(opened), device(std::move(device_name)) {
    // Signals stay with the program's thread, where its handlers expect them.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    thread = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  ~Player() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_one();
    thread.join();
    if (pcm) alsa()->pcm_close(pcm);
  }

  void queue(const std::vector<Note>& notes) {
    {
      std::lock_guard lock(mutex);
      for (const Note& note : notes) {
        if (queued.size() >= max_queued_notes) break;
        queued.push_back(note);
      }
    }
    wake.notify_one();
  }

  // Writes every sample; false when the device is lost.
  bool write(const std::int16_t* samples, std::size_t count) {
    while (count > 0) {
      snd_pcm_sframes_t n = alsa()->pcm_writei(pcm, samples, count);
      if (n < 0) {
        if (alsa()->pcm_recover(pcm, static_cast<int>(n), 1) < 0) return false;
        continue;
      }
      samples += n;
      count -= static_cast<std::size_t>(n);
    }
    return true;
  }

  void close_device() {
    alsa()->pcm_close(pcm);
    pcm = nullptr;
  }

  void finish(SquareWave& wave, std::unique_lock<std::mutex>& lock) {
    while (!queued.empty()) {
      wave.add(queued.front());
      queued.pop_front();
    }
    lock.unlock();
    if (!pcm || wave.empty()) return;
    std::vector<std::int16_t> rest(exit_grace_samples);
    if (write(rest.data(), wave.render(rest.data(), rest.size()))) alsa()->pcm_drain(pcm);
  }

  void run() {
    SquareWave wave(sample_rate);
    std::vector<std::int16_t> chunk(sample_rate / 50);
    std::unique_lock lock(mutex);
    for (;;) {
      // No time-out: nothing queued, nothing wakes this thread.
      wake.wait(lock, [&] { return stopping || !queued.empty() || !wave.empty(); });
      if (stopping) {
        finish(wave, lock);
        return;
      }
      while (!queued.empty()) {
        wave.add(queued.front());
        queued.pop_front();
      }
      lock.unlock();
      // Closed between tunes; opened again for the next one. A device gone since drops the notes.
      if (!pcm) pcm = open_device(device);
      if (!pcm) {
        wave.clear();
      } else if (const std::size_t n = wave.render(chunk.data(), chunk.size()); n > 0 && !write(chunk.data(), n)) {
        close_device();
        wave.clear();
      }
      lock.lock();
      if (pcm && wave.empty() && queued.empty() && !stopping) {
        lock.unlock();
        alsa()->pcm_drain(pcm);  // waits for the last samples to sound
        lock.lock();
        // An idle open stream can keep a sound server's threads busy; close it while silent.
        if (queued.empty())
          close_device();
        else
          alsa()->pcm_prepare(pcm);
      }
    }
  }

  snd_pcm_t* pcm;
  std::string device;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Note> queued;
  bool stopping = false;
  std::thread thread;
};

ToneOutput::ToneOutput(std::function<void()> ring, std::string device)
    : bell_(std::move(ring)), device_(std::move(device)) {}

ToneOutput::~ToneOutput() = default;

bool ToneOutput::ready() {
  if (state_ == State::unopened) {
    snd_pcm_t* pcm = open_device(device_);
    if (pcm) {
      player_ = std::make_unique<Player>(pcm, device_);
      state_ = State::playing;
    } else {
      state_ = State::bell;
    }
  }
  return state_ == State::playing;
}

bool ToneOutput::audible() const { return state_ != State::bell; }

void ToneOutput::beep() {
  if (ready())
    player_->queue({Note{800, 0.25, 0, false}});
  else
    bell_.beep();
}

void ToneOutput::play(const std::vector<Note>& notes) {
  if (notes.empty()) return;
  if (ready()) player_->queue(notes);
}

}  // namespace ferrule::host
