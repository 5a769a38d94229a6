// Restores what the program changed outside itself (the user's terminal, the
// tty's settings, lock files) on every way out: normal exit, every
// signal whose default action ends the program (SIGTERM, SIGHUP, SIGINT,
// SIGUSR1, SIGALRM, SIGXCPU, the real-time signals, ...) and a crash (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT). SIGPIPE is caught and does nothing: the
// write that met the closed pipe fails with EPIPE and is reported as such.
// Hooks run newest first, at most once each. A hook must be
// async-signal-safe (tcsetattr, write, unlink, close, ioctl): it may run from
// a signal handler, after which the signal ends the program as it would have.
#pragma once

namespace ferrule::host {

using RestoreHook = void (*)(void* context);

// Installs the signal handlers on first use. Returns a handle for remove_restore_hook.
int add_restore_hook(RestoreHook hook, void* context);
// Runs the hook now (if it has not run) and forgets it.
void run_and_remove_restore_hook(int handle);
// Forgets the hook without running it.
void remove_restore_hook(int handle);
// Runs every hook still registered (normal exit path).
void run_restore_hooks();

}  // namespace ferrule::host
