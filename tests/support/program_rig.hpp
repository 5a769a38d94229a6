// The whole program on the fakes: one virtual world, every service faked,
// the program's state record reachable for setup and assertions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/program.hpp"
#include "app/terminal_loop.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_files.hpp"
#include "support/fake_printer.hpp"
#include "support/fake_screen.hpp"
#include "support/recording_sound.hpp"
#include "support/scripted_remote.hpp"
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
  LineFormat line_format() const override { return inner_.line_format(); }

 private:
  SerialPort& inner_;
  std::vector<std::string> writes_;
};

struct ProgramRig {
  ProgramRig();

  VirtualWorld world;
  FakeClock clock{world};
  FakeIdle idle{world};
  ScriptedKeyboard keyboard{world};
  RecordingSound sound{world, clock};
  FakeScreen screen{world, keyboard, [this] { sound.beep(); }};
  ScriptedRemote serial{world, clock};
  SerialWriteLog serial_log{serial};
  FakeFiles files;
  FakePrinter printer{world};
  Program program;
  State& s;

  // Runs the whole program from start-up (the acknowledgements page takes the
  // first key typed) until it idles in terminal mode with nothing scheduled.
  // Returns the exit status when the program ended instead.
  std::optional<int> start();
  // Goes on in terminal mode after start() (or after set_up_terminal()) until idle again.
  std::optional<int> run();
  // Terminal mode without start-up: the built-in defaults in force, the line
  // open, the screen clear, the cursor at 1,1.
  void set_up_terminal();

  // The remote sends `bytes` and virtual time passes until they are all in the
  // receive buffer (or it is full), without the program running.
  void arrive(std::string bytes);
  // One entry point of the terminal loop, run by hand.
  Next step(Next next);

  std::string row(int r) const { return screen.row_text(r); }
  // Columns `from`..`to` of a row.
  std::string cols(int r, int from, int to) const {
    return row(r).substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
  }
  int beeps() const { return static_cast<int>(sound.output().beeps().size()); }
};

}  // namespace ferrule::fake
