/*
 * Turns the command line into one terminal session and an exit status. main first settles whatever
 * needs no screen: errors in the options or the phonebook end with 2, help and version with 0, and
 * the key test with its own status. run_terminal then builds the devices, hands them to a Program
 * and returns what run_program gives, or 1 when the terminal cannot be used. The devices are
 * locals that refer to one another, so their lifetimes depend on the order of their declarations.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.hpp"
#include "core/program.hpp"
#include "host/command_line.hpp"
#include "host/files/line_printer.hpp"
#include "host/files/posix_files.hpp"
#include "host/host_clock.hpp"
#include "host/host_events.hpp"
#include "host/host_idle.hpp"
#include "host/programs/socket_program.hpp"
#include "host/serial/host_serial_port.hpp"
#include "host/serial/modem_link.hpp"
#include "host/serial/phonebook_file.hpp"
#include "host/sound/sound_outputs.hpp"
#include "host/terminal/curses_console.hpp"
#include "host/terminal/keytest.hpp"
#include "host/terminal/terminal_check.hpp"
#include "host/terminal/terminal_keyboard.hpp"
#include "platform/failure.hpp"
#include "platform/note_sound.hpp"

namespace {

using namespace ferrule;
using namespace ferrule::host;

int run_terminal(const Options& options, const Phonebook& phonebook) {
  // Refused before anything is drawn: nothing could be seen or typed.
  if (const std::string why = terminal_unusable(STDIN_FILENO, STDOUT_FILENO, std::getenv("TERM")); !why.empty()) {
    std::fprintf(stderr, "ferrule: FERRULE needs a terminal to run in: %s.\n", why.c_str());
    return 1;
  }
  HostClock clock;
  auto output = make_sound_output(options.sound);
  NoteSound sound(*output, clock, &HostClock::monotonic_now);
  TerminalKeyboard keyboard(STDIN_FILENO);
  // Held by pointer so that it can be built inside the try and still be used after it. The beep
  // callback keeps a reference to sound, which is declared earlier and so outlives the console.
  std::unique_ptr<CursesConsole> console;
  try {
    console = std::make_unique<CursesConsole>(keyboard, [&sound] { sound.beep(); });
  } catch (const Failure& f) {
    std::fprintf(stderr, "ferrule: %s\n", f.detail.empty() ? "this terminal cannot be used" : f.detail.c_str());
    return 1;
  }
  auto adapter = [&](const AdapterSpec& spec) -> AdapterLinks::Maker {
    switch (spec.kind) {
      case AdapterSpec::Kind::tty:
        return tty_adapter(spec.path, TtyLink::default_lock_folders(), spec.watch_carrier);
      case AdapterSpec::Kind::modem:
        return modem_adapter({phonebook, spec.listen});
      case AdapterSpec::Kind::none:
        break;
    }
    // Kind::none ends here: a port without an adapter gets an empty Maker.
    return {};
  };
  HostSerialPort serial(clock, adapter(options.com1_spec), adapter(options.com2_spec));
  PosixFiles files(options.drives);
  auto printers = options.printers;
  // An entry the options already hold for printer 1 is kept; the default is filled in when there
  // is none.
  printers.try_emplace(1, "ferrule.prn");
  LinePrinter printer(printers);

  HostIdle idle;
  HostEvents events(idle, keyboard, serial, *console, sound, clock);

  SocketProgram transfer_program(idle);
  Program program(Platform{*console, keyboard, sound, serial, printer, files, clock, idle, transfer_program});
  program.zmodem_autostart = options.zmodem_autostart;
  if (options.backspace_del) program.backspace_code = State::del_char;
  program.emulation = options.classic_emulation ? Emulation::classic : Emulation::ansi;
  const int status = run_program(program);
  events.forget_screen();
  console->close();  // the user's terminal back, with the last screen's text in it
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // The program's own name in argv[0] is left out.
  const ParsedCommandLine parsed = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "ferrule: %s\n", parsed.error.c_str());
    return 2;
  }
  const Options& options = parsed.options;
  if (options.help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::puts("FERRULE " FERRULE_VERSION);
    return 0;
  }
  // Comes before the phonebook is read, so a bad phonebook cannot stop the key test.
  if (options.keytest) return run_keytest(STDIN_FILENO, STDOUT_FILENO);
  // Read before anything is drawn: a bad line is a mistake on the command line's side.
  const PhonebookRead book = read_phonebook_file(options.phonebook);
  if (!book.error.empty()) {
    std::fprintf(stderr, "ferrule: %s\n", book.error.c_str());
    return 2;
  }
  return run_terminal(options, book.book);
}
