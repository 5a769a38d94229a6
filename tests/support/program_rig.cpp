/*
 * Runs the program on a second thread that strictly alternates with the test. go stores the
 * condition to wait for and hands over the turn; at each wait the world's hook calls at_wait on
 * the program's thread, which pauses there once the condition holds, and go returns. The rig's
 * fields need no lock of their own, because one side sleeps while the other runs.
 */
#include "support/program_rig.hpp"

#include <gtest/gtest.h>

#include "app/startup.hpp"
#include "app/terminal_loop.hpp"
#include "errors/error_trap.hpp"
#include "errors/steps.hpp"
#include "settings/defaults.hpp"

namespace ferrule::fake {

Until Until::top_of_loop() {
  return {"the program back at the top of the terminal loop",
          [](const ProgramRig& rig, Wait w) { return rig.idle_at_top(w) && rig.world.quiescent(); }};
}

Until Until::screen_shows(std::string cp437) {
  std::string what = "\"" + cp437 + "\" on the screen";
  return {std::move(what), [text = std::move(cp437)](const ProgramRig& rig, Wait) { return rig.screen.shows(text); }};
}

Until Until::row_shows(int row, std::string cp437) {
  std::string what = "\"" + cp437 + "\" on row " + std::to_string(row);
  return {std::move(what), [row, text = std::move(cp437)](const ProgramRig& rig, Wait) {
            return rig.row(row).find(text) != std::string::npos;
          }};
}

Until Until::line_received(std::string bytes) {
  std::string what = "\"" + bytes + "\" on the line";
  return {std::move(what), [text = std::move(bytes)](const ProgramRig& rig, Wait) {
            return rig.received_this_run().find(text) != std::string::npos;
          }};
}

namespace detail {

void ProgramThread::start(std::function<void()> body) {
  stop();
  finished_ = cancel_ = program_turn_ = false;
  thread_ = std::thread([this, body = std::move(body)] {
    {
      // The body must not begin before resume gives it the turn: by then thread_ has been
      // assigned, and on_program_thread reads it.
      std::unique_lock lock(mutex_);
      turn_changed_.wait(lock, [this] { return program_turn_; });
    }
    try {
      body();
    } catch (const Cancelled&) {
    } catch (...) {
      error_ = std::current_exception();
    }
    // Both flags change under one lock, so the test wakes to a finished thread and never takes the
    // end for a pause.
    std::lock_guard lock(mutex_);
    finished_ = true;
    program_turn_ = false;
    turn_changed_.notify_all();
  });
  resume();
}

void ProgramThread::resume() {
  {
    std::unique_lock lock(mutex_);
    if (finished_) return;
    hand_over_and_wait(lock);
  }
  // Exchanging the pointer for null makes an error surface once; a later resume does not throw it
  // again.
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

// The caller holds the lock, and the wait releases it while the program runs. The turn comes back
// from pause or from the end of the thread's body.
void ProgramThread::hand_over_and_wait(std::unique_lock<std::mutex>& lock) {
  program_turn_ = true;
  turn_changed_.notify_all();
  turn_changed_.wait(lock, [this] { return !program_turn_; });
}

void ProgramThread::pause() {
  std::unique_lock lock(mutex_);
  program_turn_ = false;
  turn_changed_.notify_all();
  turn_changed_.wait(lock, [this] { return program_turn_; });
  // Thrown from inside the program's own wait, so its stack unwinds and its destructors run before
  // the thread ends.
  if (cancel_) throw Cancelled{};
}

// A paused thread cannot be joined, so it first gets one more turn with cancel_ set, which makes
// pause throw. An error not yet rethrown is dropped.
void ProgramThread::stop() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock lock(mutex_);
    if (!finished_) {
      cancel_ = true;
      hand_over_and_wait(lock);
    }
  }
  thread_.join();
  error_ = nullptr;
}

}  // namespace detail

ProgramRig::ProgramRig(RigPort port)
    : serial_log(port == RigPort::fake_modem ? static_cast<SerialPort&>(modem) : serial),
      program(Platform{screen, keyboard, sound, serial_log, printer, files, clock, idle, transfer_program}),
      s(program.s),
      port_(port) {
  // The classic reading, which the rig's tests were written for; a test of
  // the ANSI terminal chooses it (split_runner's ansi_setup).
  program.emulation = Emulation::classic;
  world.set_wait_hook([this](Wait w) { at_wait(w); });
}

ProgramRig::~ProgramRig() {
  // The thread goes first, while the fakes it unwinds through still exist.
  thread_.stop();
  world.set_wait_hook({});
}

bool ProgramRig::idle_at_top(Wait w) const {
  if (w != Wait::idle) return false;
  return program.loop_entry == Next::terminal_loop;
}

std::string ProgramRig::received_this_run() const {
  const std::string& sent = line_sent();
  // With 10 bytes sent at the start of the run and 14 now, this gives the last 4; a log shorter
  // than the mark is given whole.
  return sent.substr(sent_at_run_start_ <= sent.size() ? sent_at_run_start_ : 0);
}

void ProgramRig::at_wait(Wait w) {
  // A wait on the test's own thread, as step may cause, has no turn to hand over. During
  // cancelling, waits met while unwinding must pass, or the thread would pause again.
  if (!thread_.on_program_thread() || thread_.cancelling()) return;
  if (!until_.holds || !until_.holds(*this, w)) return;
  paused_at_top_ = idle_at_top(w);
  thread_.pause();
  world.reset_quiet();
}

std::optional<int> ProgramRig::go(Mode mode, Until until) {
  until_ = std::move(until);
  world.set_waiting_for(until_.what);
  world.reset_quiet();
  sent_at_run_start_ = line_sent().size();
  exit_status_.reset();
  paused_at_top_ = false;
  try {
    // A paused program goes on in the mode it was started with; the mode argument counts only for
    // a new thread.
    if (thread_.paused()) {
      thread_.resume();
    } else {
      mode_ = mode;
      thread_.start([this] {
        try {
          if (mode_ == Mode::whole_program) {
            exit_status_ = run_program(program);
          } else {
            terminal_mode(program);
          }
        } catch (const ProgramExit& e) {
          exit_status_ = e.status;
        }
      });
    }
  } catch (const RunAborted&) {
    take_failing_step(program);  // the guard's stop is no failure of the step it left
  } catch (const ResumeAt& r) {
    ADD_FAILURE() << "a resume point for start-up reached the terminal loop: " << static_cast<int>(r.point);
  }
  // No value means paused, or ended without a status, as when terminal_mode returns or the run was
  // aborted.
  return thread_.paused() ? std::nullopt : exit_status_;
}

std::optional<int> ProgramRig::start(Until until) {
  if (thread_.paused()) {
    ADD_FAILURE() << "start() while the program is running; run() goes on";
    return std::nullopt;
  }
  if (keyboard.empty()) keyboard.type(" ");
  return go(Mode::whole_program, std::move(until));
}

std::optional<int> ProgramRig::run(Until until) { return go(Mode::terminal_loop, std::move(until)); }

void ProgramRig::arrive(std::string bytes) {
  const auto count = bytes.size();
  serial.send(std::move(bytes));
  // Two character times more than the bytes need: 10 bytes get 12.
  world.advance_by(serial.link().character_time() * static_cast<long>(count + 2));
}

Next ProgramRig::step(Next next) { return run_step(program, next); }

void ProgramRig::set_up_terminal() {
  s = initial_state();
  set_builtin_defaults(program);
  parse_defaults(program);
  // Opened after the state is rebuilt, since the device name is read from it.
  serial_log.open(s.line.comm_device);
  screen.clear();
  s.screen.cur_row = 1;
  s.screen.cur_col = 1;
}

}  // namespace ferrule::fake
