// The whole program on the fakes: one virtual world, every service faked,
// the program's state record reachable for setup and assertions.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/terminal_loop.hpp"
#include "core/program.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_files.hpp"
#include "support/fake_modem_port.hpp"
#include "support/fake_printer.hpp"
#include "support/fake_screen.hpp"
#include "support/fake_transfer_program.hpp"
#include "support/recording_sound.hpp"
#include "support/scripted_port.hpp"
#include "support/test_helpers.hpp"
#include "support/virtual_world.hpp"

namespace ferrule::fake {

// The serial port as the program sees it, keeping every write as one entry so
// tests can tell a line sent in one piece from one sent a character at a time.
class SerialWriteLog : public SerialPort {
 public:
  explicit SerialWriteLog(SerialPort& inner) : inner_(inner) {}

  const std::vector<std::string>& writes() const { return writes_; }
  // Everything written, in order (the line itself gets it later, at its rate).
  std::string written() const {
    std::string all;
    for (const auto& w : writes_) all += w;
    return all;
  }

  void open(std::string_view open_string) override { inner_.open(open_string); }
  void close() override { inner_.close(); }
  void reopen(std::string_view open_string) override { inner_.reopen(open_string); }
  bool is_open() const override { return inner_.is_open(); }
  int adapter() const override { return inner_.adapter(); }
  int waiting() override { return inner_.waiting(); }
  int free_space() override { return inner_.free_space(); }
  bool nothing_waiting() override { return inner_.nothing_waiting(); }
  std::string read(int n) override { return inner_.read(n); }
  void write(std::string_view text) override {
    inner_.write(text);
    writes_.emplace_back(text);
  }
  int send_space() override { return inner_.send_space(); }
  void write_flow_control(char byte) override {
    inner_.write_flow_control(byte);
    writes_.emplace_back(1, byte);
  }
  void write_line(std::string_view text) override {
    inner_.write_line(text);
    writes_.push_back(std::string(text) + "\r");
  }
  void set_line_format(int data_bits, char parity, int stop_bits) override {
    inner_.set_line_format(data_bits, parity, stop_bits);
  }
  void set_speed(int baud) override { inner_.set_speed(baud); }
  void set_break(bool on) override { inner_.set_break(on); }
  bool output_drained() override { return inner_.output_drained(); }
  LineSettings line_settings() const override { return inner_.line_settings(); }
  bool paced() const override { return inner_.paced(); }
  bool line_lost() const override { return inner_.line_lost(); }
  std::string take_line_news() override { return inner_.take_line_news(); }
  unsigned carrier_drops(Drops counted = Drops::read) override { return inner_.carrier_drops(counted); }
  void hold_output_on_xoff(bool on) override { inner_.hold_output_on_xoff(on); }
  void resume_output() override { inner_.resume_output(); }

 private:
  SerialPort& inner_;
  std::vector<std::string> writes_;
};

struct ProgramRig;

// What a run waits for. A run ends at the first wait of the program (an idle,
// a blocking key read, a clock wait) where its condition holds; the program
// stays paused there and the next run goes on from that very point. A wait
// where it does not hold lets the virtual world go on.
struct Until {
  std::string what;  // named in failure messages
  std::function<bool(const ProgramRig&, Wait)> holds;

  // Idle at the top of the terminal loop with nothing scheduled or pending.
  static Until top_of_loop();
  // `cp437` somewhere on the screen (within one row).
  static Until screen_shows(std::string cp437);
  // `cp437` on row `row`.
  static Until row_shows(int row, std::string cp437);
  // The remote has received `bytes` since the run began.
  static Until line_received(std::string bytes);
};

namespace detail {

// The program under test on a thread of its own, taking turns with the test:
// only one of the two ever runs, so every run stays exact and repeatable.
class ProgramThread {
 public:
  struct Cancelled {};  // unwinds a paused program when the rig goes away

  ProgramThread() = default;
  ProgramThread(const ProgramThread&) = delete;
  ProgramThread& operator=(const ProgramThread&) = delete;
  ~ProgramThread() { stop(); }

  // Test side. start runs `body` until it pauses or ends; resume goes on.
  // An exception that leaves the body is rethrown here.
  void start(std::function<void()> body);
  void resume();
  void stop();
  bool paused() const { return thread_.joinable() && !finished_; }

  // Program side: hands the turn to the test until the next resume.
  void pause();
  bool on_program_thread() const { return thread_.joinable() && std::this_thread::get_id() == thread_.get_id(); }
  bool cancelling() const { return cancel_; }

 private:
  void hand_over_and_wait(std::unique_lock<std::mutex>& lock);

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable turn_changed_;
  bool program_turn_ = false;
  bool finished_ = false;
  bool cancel_ = false;
  std::exception_ptr error_;
};

}  // namespace detail

// What sits on the rig's serial port.
enum class RigPort { scripted, fake_modem };

struct ProgramRig {
  explicit ProgramRig(RigPort port = RigPort::scripted);
  ~ProgramRig();
  ProgramRig(const ProgramRig&) = delete;
  ProgramRig& operator=(const ProgramRig&) = delete;

  VirtualWorld world;
  FakeClock clock{world};
  FakeIdle idle{world};
  ScriptedKeyboard keyboard{world};
  RecordingSound sound{world, clock};
  FakeScreen screen{world, keyboard, [this] { sound.beep(); }};
  // The port is `serial` or, with RigPort::fake_modem, `modem`; the other stays closed.
  ScriptedPort serial{world, clock};
  FakeModemPort modem{world, clock};
  SerialWriteLog serial_log;
  FakeFiles files;
  FakePrinter printer{world};
  FakeTransferProgram transfer_program{world};
  Program program;
  State& s;

  // Runs the whole program from start-up (the acknowledgements page takes the
  // first key typed) until `until` holds. Returns the exit status when the
  // program ended instead.
  std::optional<int> start(Until until = Until::top_of_loop());
  // Goes on from where the last run stopped (a fresh terminal loop when no
  // program is running, as after set_up_terminal()) until `until` holds.
  std::optional<int> run(Until until = Until::top_of_loop());
  // Terminal mode without start-up: the built-in defaults in force, the line
  // open, the screen clear, the cursor at 1,1.
  void set_up_terminal();

  // Whether the program is paused at a wait, and at the top of the terminal loop.
  bool paused() const { return thread_.paused(); }
  bool paused_at_top() const { return paused() && paused_at_top_; }
  // Whether a wait of kind `w` now is an idle at the top of the terminal loop.
  bool idle_at_top(Wait w) const;
  // What the remote (or the modem) has received since the current run began.
  std::string received_this_run() const;

  // The remote sends `bytes` and virtual time passes until they are all in the
  // receive buffer (or it is full), without the program running.
  void arrive(std::string bytes);
  // One entry point of the terminal loop, run by hand (on the test's thread).
  Next step(Next next);

  std::string row(int r) const { return screen.row_text(r); }
  // A row without the blanks at its end.
  std::string trimmed_row(int r) const { return trimmed(row(r)); }
  // Columns `from`..`to` of a row.
  std::string cols(int r, int from, int to) const {
    return row(r).substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
  }
  int beeps() const { return static_cast<int>(sound.output().beeps().size()); }
  // Every change of the serial port's line format so far, "format ...;" each.
  std::string line_formats() {
    std::string out;
    for (const auto& e : serial.link().events())
      if (e.what.starts_with("format")) out += e.what + ";";
    return out;
  }

 private:
  enum class Mode { whole_program, terminal_loop };
  std::optional<int> go(Mode mode, Until until);
  void at_wait(Wait w);
  const std::string& line_sent() const { return port_ == RigPort::fake_modem ? modem.sent() : serial.sent(); }

  RigPort port_;
  Until until_;
  Mode mode_ = Mode::terminal_loop;
  bool paused_at_top_ = false;
  std::optional<int> exit_status_;
  std::size_t sent_at_run_start_ = 0;
  detail::ProgramThread thread_;
};

}  // namespace ferrule::fake
