// An adapter on Linux that is a tty (a serial line's device or a pty
// slave). A background thread moves bytes between the tty and the port's
// buffers; it stops reading from the tty while the receive buffer is
// full, so the kernel and the remote hold the rest and nothing is lost.
//
// While open the device is held with flock(LOCK_EX|LOCK_NB) and a UUCP lock
// file LCK..<name> holding our PID (the path below /dev with '/' as '_', so
// /dev/pts/7 is LCK..pts_7, /dev/ttyS0 is LCK..ttyS0) in the first of the lock
// folders that exists and is writable; with none writable flock alone guards
// it. The flock comes first, so among FERRULEs only its holder touches the
// lock file. The lock file is written under a temporary name and linked to
// its name; a stale one (its process gone) is replaced with a rename. The
// tty's own settings are put back, and the lock file removed while it still
// holds our PID, at close and on every way out.
//
// A line that hangs up or fails (EIO, ENXIO, POLLHUP) is lost: the device is
// let go (the lock file stays), and the thread waits with inotify on the
// device's folder for its name to appear again, then reopens it with the
// settings in force. Nothing wakes periodically. A pty is never replugged:
// its number goes to the next program that asks for a pty, so a pty named by
// its own path stays lost; one named by a symlink comes back only when the
// symlink is made anew (a new pair under the same name).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/serial/link_events.hpp"
#include "host/serial/tty_termios.hpp"
#include "platform/clock.hpp"
#include "platform/serial_link.hpp"

namespace ferrule::host {

// With parity checking the tty marks a byte received with a parity or framing
// error as 0xFF 0x00 byte and doubles a real 0xFF; this undoes the marking
// (across reads) and tells whether an error was seen.
class ParityMarks {
 public:
  std::string decode(std::string_view in, bool& error_seen);

 private:
  int state_ = 0;  // 0 plain, 1 after 0xFF, 2 after 0xFF 0x00
};

class TtyLink : public SerialLink {
 public:
  static std::vector<std::string> default_lock_folders() { return {"/var/lock", "/run/lock"}; }

  // `watch_carrier`: CD is watched whether or not the open string names it.
  TtyLink(LinkEvents& events, std::string path, std::vector<std::string> lock_folders = default_lock_folders(),
          bool watch_carrier = false);
  ~TtyLink() override;
  TtyLink(const TtyLink&) = delete;
  TtyLink& operator=(const TtyLink&) = delete;

  // The lock file in use, "" when none (not open, or no lock folder writable).
  std::string lock_file() const { return lock_path_; }
  // The name of the lock file for a device path: "LCK..pts_7" for /dev/pts/7.
  static std::string lock_name(const std::string& device_path);
  // Whether `fd` is the slave side of a pseudo-terminal.
  static bool is_pty_slave(int fd);
  bool paced() const override { return !is_pty_; }

  void open(const OpenSettings& settings, LineBuffers& buffers) override;
  void close() override;
  void set_format(int data_bits, char parity, int stop_bits) override;
  void set_speed(int baud) override;
  void set_break(bool on) override;
  void set_dtr_rts(bool dtr, bool rts) override;
  ModemSignals modem_signals() override;
  // When the open string named CD (or the link was made to watch it): a
  // fall of CD since the last look is a lost call. A pty has no CD and
  // never loses one.
  void sample_carrier() override;
  std::size_t unsent() override;
  void outgoing_ready() override;
  void room_ready() override;
  void wait_for_room(std::chrono::nanoseconds at_most) override { events_.wait_room(at_most); }

  // The program's idle may wait on the tty itself (one hand-over fewer for
  // each byte that wakes it): the descriptor while there is room to read
  // into, else -1; read_from_caller() then takes what it has.
  int caller_read_fd() const;
  void read_from_caller();

 private:
  [[noreturn]] void fail_open(const std::string& reason);
  void take_lock_file();
  void remove_lock_file_if_ours();
  void release();
  void wake();
  // Writes what is queued from the caller's thread; true when nothing is left to send.
  bool send_from_caller();
  // Under read_mutex_: reads what the receive buffer has room for beyond
  // `keep_free` (at most `size`) and delivers it, parity marks undone and an
  // XOFF hold followed. What read(2) returned; -1 with EAGAIN when there was
  // no room.
  ssize_t read_in(char* chunk, std::size_t size, std::size_t keep_free);
  // The tty's output stopped (tcflow) while the remote's XOFF holds the queue.
  void follow_hold();
  void run();
  void lose_line(const char* reason);
  // Whether what the path names now may be the line we had (see above).
  bool may_come_back() const;
  bool try_reopen();
  static void restore_hook(void* self);

  LinkEvents& events_;
  std::string path_;
  std::vector<std::string> lock_folders_;
  std::string lock_path_;       // "" when no lock file is held
  char lock_path_c_[256] = {};  // the same, for the restore hook
  char lock_text_[16] = {};     // what our lock file holds
  // While the program takes from the receive buffer the thread reads only
  // once this much is free, so it reads in large pieces when the program is
  // behind; a program that stopped taking gets the buffer filled anyway.
  static constexpr std::size_t min_read = 1024;
  // A program that keeps taking never sees its buffer short of this much
  // room, so it asks for no pause while it keeps up; the rest is filled only
  // once it has stopped taking.
  static constexpr std::size_t keep_free = LineBuffers::xoff_room;
  // The most written to a pty at once (it has no line rate to wait for).
  static constexpr std::size_t pty_output_cap = 4096;

  int fd_ = -1;
  WakeEvent wake_;
  // Set by the thread before it sleeps without waiting for room in the
  // receive buffer / for bytes to send: only then do the port's calls wake it.
  std::atomic<bool> wants_room_{false};
  std::atomic<bool> wants_output_{false};
  // The thread's last read was a large one: text streams in, and the thread
  // reads it while the program shows what came before. The program's idle
  // then leaves the tty to it, as a second reader would only take the
  // thread's work onto the busier thread.
  std::atomic<bool> streaming_{false};
  static constexpr std::size_t streaming_read = 1024;
  int hook_ = -1;
  int watch_fd_ = -1;  // inotify on the device's folder while the line is lost
  std::mutex settings_mutex_;
  std::mutex write_mutex_;  // one writer at a time: the link's thread or the program's
  std::mutex read_mutex_;   // one reader at a time, and the parity marks with it
  std::mutex flow_mutex_;   // follow_hold() from either thread
  LineSettings current_;    // what a reopen applies
  std::atomic<bool> rts_{true};
  TtyState original_;
  LineBuffers* buffers_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> speed_{300};
  bool parity_check_ = false;
  bool always_watch_carrier_ = false;
  bool watch_carrier_ = false;
  bool carrier_seen_ = false;  // CD at the last look
  bool is_pty_ = false;
  // The symlink the path was when opened (a pty behind it): its inode and change time.
  bool via_symlink_ = false;
  ino_t symlink_ino_ = 0;
  timespec symlink_ctime_{};
  bool output_stopped_ = false;  // by follow_hold(), under flow_mutex_
  ParityMarks marks_;
};

}  // namespace ferrule::host
