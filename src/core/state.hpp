// The program's state, alive for the whole run: one sub-record per concern,
// each saying who writes it. Every record is declared here, also those that
// one subsystem alone uses: State holds them by value, and core/ includes no
// subsystem. Texts are CP437 byte strings. Lists indexed from 1 are TextList.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/ansi_reader.hpp"
#include "core/escape_collector.hpp"
#include "formats/keys.hpp"

namespace ferrule {

template <std::size_t N>
class TextList {
 public:
  std::string& operator()(int n) { return items_.at(index(n)); }
  const std::string& operator()(int n) const { return items_.at(index(n)); }
  static constexpr int size() { return static_cast<int>(N); }

 private:
  static std::size_t index(int n) {
    if (n < 1 || n > static_cast<int>(N)) throw std::out_of_range("text list index");
    return static_cast<std::size_t>(n - 1);
  }
  std::array<std::string, N> items_{};
};

struct State {
  // The serial line: its parameters, the format a transfer sets aside, flow control, text waiting to go out.
  // Written by settings/, dialing/ (an entry's parameters), transfer/ (XMODEM's 8 bits), core/ and app/.
  struct Line {
    std::string baud_rate;
    std::string parity;
    std::string data_bits;
    std::string stop_bits;
    std::string comm_port;
    std::string comm_init;
    std::string comm_open_string;
    std::string comm_device;
    std::string modem_init;
    int uart_lcr_port = 0;
    int uart_lsr_port = 0;
    int baud450_on = 0;
    int lcr_value = 0;
    std::string saved_parity;
    std::string saved_data_bits;
    bool xoff_sent = false;
    std::string send_pending;              // text for the line that the send queue had no room for
    std::uint16_t send_progress_tick = 0;  // tick count when the line last took some of it
  };

  // Settings in force.
  // Written by settings/, dialing/ (an entry's echo, strip, pacing), core/, app/, keys/ and emulation/ (colours).
  struct Settings {
    bool echo_on = false;
    bool messages_on = false;
    int strip_count = 0;
    TextList<3> active_strip;
    TextList<3> active_replace;
    std::string active_pacing;
    std::string logged_drive;
    int margin_width = 0;
    std::string screendump_file;
    int redial_delay = 0;
    std::string connect_prompt;
    bool line25_help = false;
    int fg_color = 0;
    int bg_color = 0;
    int hi_color = 0;
    std::string print_port;
    std::string print_init;
    std::string cr_substitute;
    bool params_for_dial = false;
  };

  // The defaults as read from the defaults file.
  // Written by settings/ only.
  struct Defaults {
    TextList<29> defaults_label;
    TextList<29> defaults_value;
    TextList<3> strip_char;
    TextList<3> replace_char;
    bool default_echo = false;
    bool default_messages = false;
    int default_strip_count = 0;
    std::string pacing;
  };

  // The program's own file names and texts.
  // Written at start-up only (initial_state, app/).
  struct Names {
    std::string dir_file;
    std::string key_file;
    std::string defaults_file;
    std::string file_marker;
    int defaults_count = 0;
    std::string proceed_msg;
  };

  // Modes.
  // Written by app/ (the command keys), core/, emulation/ and transfer/ (a transfer's start and end).
  struct Modes {
    bool capture_on = false;
    bool printout_on = false;
    bool split_screen = false;
    bool emulate_3101 = false;
    bool transmit_active = false;
    std::string xmit_option;
    std::string recv_option;
    bool tempkey_entry = false;
  };

  // The screen: cursor, split screen, margin, the escape-sequence processor's sequence, modes and colours.
  // Written by emulation/, core/, app/, settings/ (base colours) and dialing/ (the cursor kept across its screens).
  struct Screen {
    int cur_row = 0;
    int cur_col = 0;
    std::string split_line;
    int split_col = 0;
    int margin_count = 0;
    EscapeCollector escape;  // esc_active, esc_seq, esc_final
    AnsiReader ansi;         // the ANSI reading's sequence in progress
    AnsiModes ansi_modes;
    int esc3101_state = 0;  // the IBM 3101 emulation's escape state, 0-3
    int esc3101_row = 1;    // the row of a half-received 3101 cursor address
    int base_fg_color = 0;
    int base_bg_color = 0;
    int attr_bold = 0;
    int attr_blink = 0;
  };

  // Received text on its way to the screen, the capture and the printer, and what the terminal watches for in it.
  // Written by core/ (the character paths), emulation/, app/, dialing/ (text after a connect) and transfer/.
  struct Received {
    std::string rx_text;
    std::size_t rx_pos = 0;          // how much of rx_text has been shown
    bool rx_capture_failed = false;  // rx_text met a failing capture write and waits to be shown
    std::string rx_pending;          // received text the terminal shows before reading the line again
    std::string print_buffer;
    // The last two characters the terminal showed, and when they came: a
    // receiver started before the upload asked with NAK or "C" there.
    std::string start_seen;
    std::chrono::nanoseconds start_seen_at{0};
    std::string zmodem_tail;   // the end of the last batch, where a ZMODEM header may begin
    std::string zmodem_start;  // a ZMODEM download the remote began: its bytes so far
  };

  // Keys read, text entry, the temporary key and line 25.
  // Written by core/, app/ and every subsystem that prompts or reports on line 25.
  struct Entry {
    Key key_in;
    std::string key_text;  // a command key's text, about to be sent as typed
    int scan_code = 0;
    std::string reply;
    int entry_max = 0;
    std::string status_msg;
    Key prompt_command_key;  // a command key that ended the remote's line prompt: it runs next
    bool tempkey_choosing = false;
    int tempkey_number = 0;
    std::string tempkey_text;
  };

  // The file prompt's answers.
  // Written by core/ (the file prompt), transfer/ and app/.
  struct Prompt {
    std::string file_spec;  // after acceptance, the name without its option
    std::string last_receive_spec;
    std::string last_transmit_spec;
    std::string last_view_spec;
    std::string view_file;
    bool recv_binary = false;  // "=B" typed at the receive prompt
    std::string pacing_prompt;
    double pacing_delay = 0;
    bool pacing_offered = false;
  };

  // Text receive (the capture) and transmission, with or without XMODEM.
  // Written by transfer/, core/ (the file names, the note) and app/ (a transmission's file lost).
  struct Transfer {
    std::string capture_file;
    std::string transmit_file;
    std::int64_t file_length = 0;
    std::int64_t block_pos = 0;
    double chars_per_minute = 0;
    std::string block_text;
    std::string record_buffer;
    bool abort_request = false;
    bool xoff_hold = false;
    // The line's carrier drops when the transmission / the receive began
    // (SerialPort::carrier_drops): a transfer ends with its call.
    unsigned transmit_drops = 0;
    unsigned receive_drops = 0;
    std::string transfer_note;  // why a transfer ended early, for row 25 once it has ended
  };

  // XMODEM exchanges.
  // Written by transfer/ only.
  struct Xmodem {
    int xmodem_errors = 0;
    int block_count = 0;      // blocks from 1, never wrapping: the record number
    int block_number = 0;     // 0-255: expected next (receive), framed last (transmit)
    int error_rounds = 0;     // pauses taken after ten errors
    int timeout_count = 0;    // ten-second periods counted
    int timer_start = 0;      // tick count when the ten-second timer started
    std::string resend_text;  // the block last sent
    bool last_block_sent = false;
    bool eot_sent = false;
    bool xmodem_crc = false;                           // the receiver started with "C": CRC-16 blocks
    bool extra_copy_sent = false;                      // the block went out twice, and the copy's answer is to come
    std::chrono::nanoseconds block_sent_at{0};         // clock.elapsed() when the block first went out
    std::chrono::nanoseconds answer_took{0};           // from the last block's first copy to its ACK
    std::optional<std::chrono::nanoseconds> copy_due;  // when it goes out once more if still unanswered
  };

  // Dialing: the last call; the directory page shown (0 before the first visit) and the texts of its records
  // 2 to 4, read each time a page is drawn; hang-up and redial.
  // Written by dialing/ and app/ (start-up).
  struct Dial {
    std::string last_number;
    std::string last_name;
    std::string connect_time;
    std::string ld_plus_append;
    std::string ld_minus_append;
    int directory_page = 0;
    std::string dial_command;
    std::string ld_plus_number;
    std::string ld_minus_number;
    int hangup_count = 0;  // failed attempts of the running hang-up
    int pass_delay = 0;    // counts a redial pass may run
    int pass_number = 0;
    int pass_count = 0;
    std::string redial_start_time;
    std::string modem_reply;  // the pass's modem text: its last 1024 characters
    int dialing_shown = 0;
  };

  // Key strings, the function-key directory, the Alt-key files and the directory commands.
  // Written by keys/ and core/ (a temporary Alt key).
  struct Keys {
    TextList<40> func_key;
    TextList<10> alt_key;
    TextList<4> fkey_group_label;
    int fkey_page = 0;  // the bank shown, 1-4; 0 before the first visit
    std::string key_file_spec;
    std::string current_dir;
    int dir_result = 0;
  };

  Line line;
  Settings settings;
  Defaults defaults;
  Names names;
  Modes modes;
  Screen screen;
  Received received;
  Entry entry;
  Prompt prompt;
  Transfer transfer;
  Xmodem xmodem;
  Dial dial;
  Keys keys;

  // Constant characters and texts.
  static constexpr char cr_char = 13, lf_char = 10, bs_char = 8, bel_char = 7, del_char = 127;
  static constexpr char xon_char = 17, xoff_char = 19;
  static constexpr char soh_char = 1, eot_char = 4, ack_char = 6, nak_char = 21, can_char = 24, eof_char = 26;
  static constexpr char vbar_char = static_cast<char>(179);
  static constexpr std::string_view enter_symbol{"\x11\xc4\xd9", 3};
  static constexpr std::string_view blank79{
      "                                                                               ", 79};
};

// Every flag false, every number zero, every text empty, then the constant
// texts, file names, marker, bank labels and proceed_msg.
State initial_state();

}  // namespace ferrule
