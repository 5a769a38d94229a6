/*
 * Runs start-up as a chain of steps and keeps the program going until it ends. run_program calls
 * startup and then terminal_mode inside one run_owned call; when a resume point comes back, a
 * table turns it into the step where the next pass begins. Each step names its successor, so a
 * restart also runs what follows it. The passes share the Program object, whose startup_notice and
 * last disk failure carry news from a failed pass to the next until the ready step clears them.
 * The end of the program travels as a ProgramExit, whose status run_program returns.
 */
#include "app/startup.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "app/terminal_loop.hpp"
#include "core/program.hpp"
#include "core/status_line.hpp"
#include "dialing/ld_file.hpp"
#include "errors/error_trap.hpp"
#include "keys/key_file.hpp"
#include "settings/defaults.hpp"
#include "utilities/exit.hpp"

namespace ferrule {
namespace {

// The size is fixed: a longer list does not compile, and a shorter one is filled up with empty
// views that print as blank lines. The blank entries at the end push the prompt down the screen.
constexpr std::array<std::string_view, 22> acknowledgements{
    "FERRULE III began as a small communications program written by one author",
    "for the IBM Personal Computer, and grew into this version with enhancements",
    "contributed by many people who used it every day:",
    "",
    "   Ctrl-Home split-screen typing ............ a contributor",
    "   Alt-H hang-up ............................ a contributor",
    "   Alt-Q redial ............................. a contributor",
    "   Alt-G change to a new directory .......... a contributor",
    "   Alt-I and Alt-U load and save Alt-1..0 ... a contributor",
    "   Alt-V free disk space display ............ a contributor",
    "   Account numbers appended to long-distance",
    "   telephone numbers ........................ a contributor",
    "   Alt-A IBM 3101 emulation ................. a contributor",
    "",
    "Thanks to all of them, and to the many others who sent in their ideas.",
    "",
    "These modifications are unofficial: the first author does not support them.",
    "For help, ask at your local PC user group.",
    "",
    "",
    "",
    "",
};

// Start-up's steps in their order. It begins at the top, or where the
// handler restarts it: at one of its steps, or with the defaults file rebuilt
// (silently or with the message) before the title screen.
enum class StartStep {
  beginning,
  rebuild_ld,
  load_defaults,
  rebuild_defaults,
  reinit_defaults,
  builtin_values,
  title_screen,
  load_keys,
  open_line,
  ready,
  done
};

struct Startup {
  Program& p;
  // After disk trouble in terminal mode a line that is open stays as it is:
  // closing it would hang up the call.
  bool keep_open_line;

  StartStep run(StartStep step) {
    State& s = p.s;
    switch (step) {
      case StartStep::beginning:
        p.console.set_mode(0, 1, 0, 0);
        p.console.clear();
        p.console.locate({}, {}, false);
        p.files.close_all();
        p.console.clear();
        show_acknowledgements(p);
        print_line(p);
        // s refers to p.s, so this replaces the stored state in place. It comes before
        // read_ld_file so that nothing read there is wiped; restarts at later steps skip it and
        // keep their state.
        s = initial_state();
        read_ld_file(p);
        return StartStep::load_defaults;
      case StartStep::rebuild_ld:
        rebuild_ld_file(p);
        return StartStep::load_defaults;
      case StartStep::load_defaults:
        s.names.defaults_count = defaults_item_count;
        load_defaults_file(p);
        return StartStep::title_screen;
      case StartStep::rebuild_defaults:
        rebuild_defaults_file(p);
        return StartStep::title_screen;
      case StartStep::reinit_defaults:
        reinitialize_defaults_file(p);
        return StartStep::title_screen;
      // Reached when the same trouble with the defaults file comes twice at one step: disk_trouble
      // then names this step instead of asking for a key again.
      case StartStep::builtin_values:
        p.files.close(serial_channel);
        set_builtin_defaults(p);
        parse_defaults(p);
        return StartStep::title_screen;
      case StartStep::title_screen:
        p.console.locate({}, {}, false);
        wait_ticks(p, 1);
        // Each way of getting the defaults leads to this step, so the base colours follow the
        // settings just made. They are set before the clear and the drawing.
        s.screen.base_bg_color = s.settings.bg_color;
        s.screen.base_fg_color = s.settings.fg_color;
        s.screen.attr_bold = 0;
        s.screen.attr_blink = 0;
        s.screen.escape.end();
        set_normal_colors(p);
        p.console.clear();
        draw_title_screen(p);
        return StartStep::load_keys;
      case StartStep::load_keys:
        // A fault other than disk trouble restarts at open_line with the keys as they are. Disk
        // trouble asks for a key and comes back here; the same trouble again goes on to open_line
        // too.
        load_key_file(p);
        return StartStep::open_line;
      case StartStep::open_line:
        // A restart at load_keys with the port open skips the block, so modem_init is not sent
        // again. If the port was closed meanwhile, or the pass began at an earlier step, the line
        // is opened anew.
        if (!keep_open_line || !p.serial.is_open()) {
          // The guard covers the close, the open and the modem_init write, so a failure in any of
          // them meets the rules for startup_open_serial: leave, or rebuild the defaults file and
          // try its line.
          StepGuard guard(p.trace, Step::startup_open_serial);
          p.serial.close();
          p.serial.open(s.line.comm_device);
          // A bare CR is no harmless "nothing": a board's console runs its last command again.
          if (!s.line.modem_init.empty()) p.serial.write_line(s.line.modem_init);
        }
        return StartStep::ready;
      case StartStep::ready:
        s.screen.cur_row = 1;
        s.screen.cur_col = 1;
        draw_line25_default(p);
        if (!p.startup_notice.empty()) {
          // The exchange empties the notice as it takes it, so a later restart does not show it
          // again.
          s.entry.status_msg = std::exchange(p.startup_notice, {});
          show_status_message(p);
        }
        // Start-up got through: the next disk trouble is told again.
        p.disk_failure_number = 0;
        // Clearing waits until this step because disk_trouble compares number and step with the
        // previous failure; cleared earlier, a repeated fault would ask for a key forever.
        p.disk_failure_step = Step::none;
        p.console.locate(1, 1, true);
        print_line(p, s.names.proceed_msg);
        p.sound.play("MBL32N35N38L16N32");
        return StartStep::done;
      case StartStep::done:
        break;
    }
    return StartStep::done;
  }
};

// A failure leaves this loop as an exception, so the step reached is not kept; the next pass
// starts where the handler's resume point says.
void startup(Program& p, StartStep from) {
  Startup steps{p, from == StartStep::load_keys || from == StartStep::open_line};
  for (StartStep step = from; step != StartStep::done;) step = steps.run(step);
}

// Where start-up restarts for each of the top level's points.
struct Restart {
  Resume point;
  StartStep from;
};
// A start-up point that a rule can return needs a row here; without one, run_program keeps the old
// starting step.
constexpr Restart restarts[]{
    {Resume::startup_rebuild_ld, StartStep::rebuild_ld},
    {Resume::startup_load_defaults, StartStep::load_defaults},
    {Resume::startup_rebuild_defaults, StartStep::rebuild_defaults},
    {Resume::startup_reinit_defaults, StartStep::reinit_defaults},
    {Resume::startup_builtin_values, StartStep::builtin_values},
    {Resume::startup_load_keys, StartStep::load_keys},
    {Resume::startup_open_line, StartStep::open_line},
};

}  // namespace

void show_acknowledgements(Program& p) {
  for (std::string_view line : acknowledgements) print_line(p, line);
  print(p, "(Press Enter to continue.)");
  // The key is not looked at, so Enter is not the only one that continues.
  p.keyboard.wait();
  p.console.clear();
}

void draw_title_screen(Program& p) {
  struct Line {
    int blanks;
    std::string_view text;
  };
  constexpr std::array<Line, 18> lines{{
      {6, "=====   FERRULE III    ====="},
      {8, "COLOR - MUSIC - WINDOWS"},
      {0, ""},
      {7, "Communications Program for"},
      {7, "The IBM Personal Computer"},
      {5, "Grown from a first version"},
      {7, "written by one author."},
      {16, "- - - -"},
      {8, "Additional modifications"},
      {12, "by many people."},
      {0, ""},
      {1, "Press: <Home> for command summary"},
      {8, "<Alt>-A for I.B.M."},
      {16, "3101 Operation"},
      {8, "<Alt>-E if you can't see"},
      {15, "your keyboard input"},
      {8, "<Ctr>-Home for Split"},
      {14, "Screen Operation"},
  }};
  // Paired with lines by index, so both arrays must grow together. Rows 9 and 15 are left out for
  // the separators: lines[4] goes to row 8 and lines[5] to row 10.
  constexpr std::array<int, 18> rows{4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20, 21, 22, 23};
  set_reverse_colors(p);
  print_at(p, 1, 39, "     MAKE SURE THAT YOUR MODEM IS ON    ");
  set_normal_colors(p);
  print_at(p, 3, 39, box_top());
  for (std::size_t i = 0; i < lines.size(); ++i)
    print_at(p, rows[i], 39,
             box_line(std::string(static_cast<std::size_t>(lines[i].blanks), ' ') + std::string(lines[i].text)));
  for (int row : {9, 15}) print_at(p, row, 39, box_line(std::string(38, '\xc4')));
  print_at(p, 24, 39, box_bottom());
}

int run_program(Program& p) {
  StartStep from = StartStep::beginning;
  try {
    try {
      for (;;) {
        // The error rules read an empty loop_entry as start-up. A value left from terminal mode
        // would send a full disk here to the screen dump's closing steps instead of a restart.
        p.loop_entry.reset();
        auto resumed = run_owned(p, Owner::top_level, [&] {
          startup(p, from);
          terminal_mode(p);
        });
        if (!resumed) continue;
        if (*resumed == Resume::exit_no_serial_port) no_serial_port_exit(p);
        // For example, trouble writing the defaults file gives startup_load_keys, so from becomes
        // load_keys, the screen is cleared and the line is opened again if it was closed.
        for (const Restart& r : restarts)
          if (r.point == *resumed) from = r.from;
        // Restarting at the keys or the line: the screen is cleared first.
        if (from == StartStep::load_keys || from == StartStep::open_line) p.console.clear();
      }
    } catch (const ResumeAt&) {
      // A point whose owner is not running: nothing can continue there.
      p.s.entry.status_msg = " Sorry, NON-RECOVERABLE ERROR";
      show_status_message(p);
      // Thrown inside a handler of the inner try, so the outer try catches it; handlers side by
      // side on one try would let it escape.
      throw ProgramExit{1};
    }
  } catch (const ProgramExit& e) {
    try {
      p.files.close_all();
      p.printer.close();
      p.serial.close();
    } catch (const Failure&) {
      // Leaving anyway; what could be closed is closed.
    }
    // The only return: the loop above has no break, so a normal end arrives as a ProgramExit too.
    return e.status;
  }
}

}  // namespace ferrule
