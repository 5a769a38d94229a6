#include "host/terminal/terminal_keyboard.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace ferrule::host {

TerminalKeyboard::TerminalKeyboard(int fd, bool use_terminfo, std::chrono::milliseconds escape_timeout,
                                   std::uint8_t prefix_key)
    : fd_(fd), escape_timeout_(escape_timeout), decoder_(prefix_key) {
  if (use_terminfo) add_terminfo_keys(decoder_, fd_);
}

std::optional<TerminalKeyboard::Clock::time_point> TerminalKeyboard::pending_deadline() const {
  if (!decoder_.has_pending()) return std::nullopt;
  return last_byte_ + escape_timeout_;
}

bool TerminalKeyboard::read_available() {
  // Keys not yet taken stay bounded: read more only once the queue is small.
  if (decoder_.has_key() && decoder_.has_pending() == false) return false;
  pollfd p{fd_, POLLIN, 0};
  int r = ::poll(&p, 1, 0);
  if (r <= 0) return false;
  if (!(p.revents & POLLIN)) {
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) terminal_gone();
    return false;
  }
  char buf[256];
  ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n > 0) {
    decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
    last_byte_ = Clock::now();
    return true;
  }
  if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) terminal_gone();
  return false;
}

void TerminalKeyboard::pump() {
  if (read_available()) return;
  if (decoder_.has_pending() && Clock::now() >= last_byte_ + escape_timeout_) decoder_.flush_pending();
}

Key TerminalKeyboard::poll() {
  if (!decoder_.has_key()) {
    const auto now = Clock::now();
    if (readable_ || decoder_.has_pending() || now - last_look_ >= look_interval) {
      readable_ = false;
      last_look_ = now;
      pump();
    }
  }
  return decoder_.take();
}

Key TerminalKeyboard::wait() {
  for (;;) {
    if (!decoder_.has_key()) pump();
    if (decoder_.has_key()) return decoder_.take();
    std::optional<Clock::time_point> first = pending_deadline();
    for (const auto& due : deadlines_)
      if (auto when = due(); when && (!first || *when < *first)) first = when;
    int timeout_ms = -1;
    if (first) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*first - Clock::now()).count();
      timeout_ms = static_cast<int>(std::clamp<long long>(left, 0, 1000));
    }
    if (before_block_) before_block_();
    std::vector<pollfd> fds{{fd_, POLLIN, 0}};
    for (const auto& [fd, on_ready] : wake_fds_) fds.push_back(pollfd{fd, POLLIN, 0});
    int r = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), timeout_ms);
    if (r < 0 && errno != EINTR) terminal_gone();
    if (r <= 0) continue;
    const short ev = fds[0].revents;
    if (!(ev & POLLIN) && (ev & (POLLHUP | POLLERR | POLLNVAL))) terminal_gone();
    for (std::size_t i = 1; i < fds.size(); ++i)
      if ((fds[i].revents & POLLIN) && wake_fds_[i - 1].second) wake_fds_[i - 1].second();
  }
}

void TerminalKeyboard::add_wake_fd(int fd, std::function<void()> on_ready) {
  wake_fds_.emplace_back(fd, std::move(on_ready));
}

void TerminalKeyboard::terminal_gone() {
  // Without a terminal no key will ever come: end as a hang-up ends the program.
  std::raise(SIGHUP);
  std::exit(128 + SIGHUP);  // SIGHUP was ignored or handled; waiting on would spin
}

}  // namespace ferrule::host

// terminfo last: <term.h> defines a macro for every capability name.
#include <curses.h>
#include <term.h>

namespace ferrule::host {
namespace {

struct TerminfoKey {
  const char* cap;
  int scan_code;
};

// Only capabilities that mean the same key on every terminal; the numbered
// F13 and up mean Shift-F1 on xterm but Shift-F3 on the Linux console.
constexpr TerminfoKey terminfo_keys[] = {
    {"kf1", 59},    {"kf2", 60},    {"kf3", 61},    {"kf4", 62},    {"kf5", 63},    {"kf6", 64},    {"kf7", 65},
    {"kf8", 66},    {"kf9", 67},    {"kf10", 68},   {"kf11", 133},  {"kf12", 134},  {"khome", 71},  {"kcuu1", 72},
    {"kpp", 73},    {"kcub1", 75},  {"kcuf1", 77},  {"kend", 79},   {"kcud1", 80},  {"knp", 81},    {"kich1", 82},
    {"kdch1", 83},  {"kcbt", 15},   {"kHOM5", 119}, {"kEND5", 117}, {"kPRV5", 132}, {"kNXT5", 118}, {"kLFT5", 115},
    {"kRIT5", 116}, {"kUP5", 141},  {"kDN5", 145},  {"kIC5", 146},  {"kDC5", 147},  {"kHOM3", 151}, {"kUP3", 152},
    {"kPRV3", 153}, {"kLFT3", 155}, {"kRIT3", 157}, {"kEND3", 159}, {"kDN3", 160},  {"kNXT3", 161}, {"kIC3", 162},
    {"kDC3", 163},
};

}  // namespace

bool add_terminfo_keys(KeyDecoder& decoder, int fd) {
  if (std::getenv("TERM") == nullptr) return false;
  // A private terminal entry, so that one the console set up stays current.
  TERMINAL* const previous = cur_term;
  int status = 0;
  if (setupterm(nullptr, fd, &status) != OK) {
    set_curterm(previous);
    return false;
  }
  TERMINAL* const mine = cur_term;
  for (const TerminfoKey& k : terminfo_keys) {
    char* s = tigetstr(const_cast<char*>(k.cap));
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) continue;
    decoder.add_sequence(s, Key::extended(k.scan_code));
  }
  set_curterm(previous);
  del_curterm(mine);
  return true;
}

}  // namespace ferrule::host
