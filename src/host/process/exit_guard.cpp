#include "host/process/exit_guard.hpp"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>

namespace ferrule::host {
namespace {

constexpr int max_hooks = 16;

struct Slot {
  std::atomic<RestoreHook> hook{nullptr};
  void* context = nullptr;
};

Slot slots[max_hooks];
std::once_flag installed;

void run_all() noexcept {
  for (int i = max_hooks - 1; i >= 0; --i) {
    RestoreHook h = slots[i].hook.exchange(nullptr);
    if (h) h(slots[i].context);
  }
}

extern "C" void on_fatal_signal(int sig) {
  run_all();
  // Let the signal end the program as it would have without us.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// A write to a pipe whose reader is gone (the printer command ended) fails
// with EPIPE, which its owner reports; caught rather than ignored, so that
// commands started from here get the usual SIGPIPE.
extern "C" void on_broken_pipe(int) {}

// Every signal whose default action ends the program.
constexpr int fatal_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                 SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT,
                                 SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSYS};

void install_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sigfillset(&sa.sa_mask);  // one restore at a time
  sa.sa_flags = SA_RESETHAND;
  for (int sig : fatal_signals) sigaction(sig, &sa, nullptr);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaction(sig, &sa, nullptr);
  struct sigaction pipe {};
  pipe.sa_handler = on_broken_pipe;
  sigemptyset(&pipe.sa_mask);
  pipe.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &pipe, nullptr);
  std::atexit(run_all);
}

}  // namespace

int add_restore_hook(RestoreHook hook, void* context) {
  std::call_once(installed, install_handlers);
  for (int i = 0; i < max_hooks; ++i) {
    if (slots[i].hook.load() == nullptr) {
      slots[i].context = context;
      slots[i].hook.store(hook);
      return i;
    }
  }
  std::abort();  // more restore hooks than the program ever needs
}

void run_and_remove_restore_hook(int handle) {
  if (handle < 0 || handle >= max_hooks) return;
  RestoreHook h = slots[handle].hook.exchange(nullptr);
  if (h) h(slots[handle].context);
}

void remove_restore_hook(int handle) {
  if (handle >= 0 && handle < max_hooks) slots[handle].hook.store(nullptr);
}

void run_restore_hooks() { run_all(); }

}  // namespace ferrule::host
