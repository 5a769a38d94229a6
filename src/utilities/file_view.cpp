#include "utilities/file_view.hpp"

#include <string>

#include "core/file_prompt.hpp"
#include "core/next.hpp"
#include "core/program.hpp"
#include "core/status_line.hpp"
#include "core/text_entry.hpp"
#include "errors/error_trap.hpp"
#include "platform/keyboard.hpp"

namespace ferrule {
namespace {

constexpr int page_rows = 20;
constexpr int screen_cols = 80;

// The view channel is given back however the command ends, so that a rule
// resuming elsewhere does not leave the file open.
class ViewChannel {
 public:
  explicit ViewChannel(Program& p) : p_(p) {}
  ~ViewChannel() {
    try {
      p_.files.close(borrowed_channel);
    } catch (const Failure&) {
      // A file opened for reading has nothing to lose at its close.
    }
  }
  ViewChannel(const ViewChannel&) = delete;
  ViewChannel& operator=(const ViewChannel&) = delete;

 private:
  Program& p_;
};

// A line takes as many rows as it needs and ends its own row, so the next
// line never joins it; the rows it took are returned.
int show_file_line(Program& p, const std::string& line) {
  print(p, line);
  if (line.empty() || p.console.cursor_col() != 1) print_line(p);
  return line.empty() ? 1 : static_cast<int>((line.size() + screen_cols - 1) / screen_cols);
}

// One page; a line read past the end counts as a row, so a short last page ends early.
void show_page(Program& p) {
  for (int r = 1; r <= page_rows;) {
    std::string line;
    const auto resumed = run_owned(p, Owner::file_view, [&] {
      StepGuard guard(p.trace, Step::view_read_line);
      line = p.files.read_line(borrowed_channel);
    });
    r += resumed ? 1 : show_file_line(p, line);
  }
}

// True for the blank key, false for Alt-V; other keys beep.
bool next_page_wanted(Program& p) {
  for (;;) {
    const Key key = wait_key(p);
    if (key == Key::character(' ')) return true;
    if (key == Key::extended(scan::alt_v)) return false;
    p.sound.beep();
  }
}

// The answer to "(y/n)?" as typed; Enter and an extended key show nothing.
void show_answer(Program& p, Key key) {
  if (key.is_character() && key.ch() != State::cr_char) {
    const auto c = static_cast<unsigned char>(key.ch());
    if (c < 32) {
      show_control_char(p, c);
    } else {
      print(p, key.text());
    }
  }
  print_line(p);
}

}  // namespace

Next view_command(Program& p) {
  State& s = p.s;
  s.entry.scan_code = scan::alt_v;
  p.sound.beep();
  print_line(p);
  print_line(p);
  print_line(p, "`     ?'  and Disk identifier shows Free Disk Space  (example: ?A: or ?E:)");
  print_line(p, "===VIEW A FILE===");
  if (!ask_file_spec(p)) return Next::terminal_loop;
  ViewChannel channel(p);
  s.entry.status_msg = " Viewing " + s.prompt.last_view_spec + "  Hit <space> to continue  (Alt-V to terminate)";
  show_status_message(p);
  print_line(p);
  print_line(p);
  print_line(p);
  bool ended = true;
  while (!p.files.at_end(borrowed_channel)) {
    show_page(p);
    if (!next_page_wanted(p)) {
      ended = false;
      break;
    }
  }
  p.sound.beep();
  print_line(p);
  print_line(p, ended ? "===END OF FILE " + s.prompt.view_file + " ==="
                      : "===VIEWING OF FILE " + s.prompt.view_file + " TERMINATED===");
  p.files.close(borrowed_channel);
  redraw_line25(p);
  return Next::terminal_loop;
}

Next delete_command(Program& p) {
  State& s = p.s;
  s.entry.scan_code = scan::alt_y;
  p.sound.beep();
  print_line(p);
  print_line(p, "===DELETE A FILE===");
  bool cancelled = false;
  run_owned(p, Owner::file_delete, [&] {
    if (!ask_file_spec(p)) {
      cancelled = true;  // the prompt has said "===CANCELLED==="
      return;
    }
    ViewChannel channel(p);
    print_line(p, "***The first 5 lines are:");
    for (int n = 0; n < 5 && !p.files.at_end(borrowed_channel); ++n)
      show_file_line(p, p.files.read_line(borrowed_channel));
    print(p, "***ARE YOU SURE (y/n)?");
    const Key key = wait_key(p);
    show_answer(p, key);
    s.entry.reply = key.text();
    upper_reply(p);
    if (s.entry.reply != "Y") {
      print_line(p, " (not deleted)");
      return;
    }
    p.files.close(borrowed_channel);
    {
      StepGuard guard(p.trace, Step::delete_remove);
      p.files.remove(s.prompt.file_spec);
    }
    p.sound.beep();
    print_line(p, " (deleted)");
  });
  if (cancelled) return Next::terminal_loop;
  print_line(p, s.names.proceed_msg);
  return Next::terminal_loop;
}

}  // namespace ferrule
