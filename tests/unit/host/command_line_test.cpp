/*
 * Feeds argument lists to parse_command_line and compares the returned error text and options with
 * what each argument should yield. An empty error stands for success. Options are given both as
 * two arguments and joined by an equals sign, a repeated option shows that the later value wins,
 * and malformed input has to come back as a message on one line. Several tests also look for an
 * option's synopsis in usage_text, so the help text has to change together with the parser.
 */
#include "host/command_line.hpp"

#include <gtest/gtest.h>

namespace ferrule::host {
namespace {

TEST(CommandLine, DefaultsWithNoArguments) {
  auto p = parse_command_line({});
  ASSERT_EQ(p.error, "");
  // The two ports differ by default: COM1 gets a modem, while COM2 keeps a default-constructed
  // AdapterSpec, the same value that "none" gives in the Adapters table.
  EXPECT_EQ(p.options.com1_spec, AdapterSpec{.kind = AdapterSpec::Kind::modem});
  EXPECT_EQ(p.options.com2_spec, AdapterSpec{});
  EXPECT_EQ(p.options.phonebook, "ferrule.phn");
  EXPECT_EQ(p.options.sound, SoundMode::bell);
  EXPECT_FALSE(p.options.backspace_del);
  EXPECT_TRUE(p.options.drives.empty());
}

TEST(CommandLine, TakesEveryOptionInBothForms) {
  auto p = parse_command_line({"--com1", "/dev/pts/7", "--com2=/dev/ttyUSB0", "--drive", "b=/tmp/x", "--drive=C=/srv",
                               "--printer", "|lp", "--printer", "LPT2=out.prn", "--sound", "off", "--keytest"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.com1_spec, (AdapterSpec{.kind = AdapterSpec::Kind::tty, .path = "/dev/pts/7"}));
  EXPECT_EQ(p.options.com2_spec, (AdapterSpec{.kind = AdapterSpec::Kind::tty, .path = "/dev/ttyUSB0"}));
  // The drive letter is folded to upper case, so b=/tmp/x is found under 'B'.
  EXPECT_EQ(p.options.drives.at('B'), "/tmp/x");
  EXPECT_EQ(p.options.drives.at('C'), "/srv");
  // A value without an LPTn= prefix goes to printer 1, and its leading bar is kept as part of the
  // destination. LPT2=out.prn loses the prefix and is stored under 2.
  EXPECT_EQ(p.options.printers.at(1), "|lp");
  EXPECT_EQ(p.options.printers.at(2), "out.prn");
  EXPECT_EQ(p.options.sound, SoundMode::off);
  EXPECT_TRUE(p.options.keytest);
}

TEST(CommandLine, SoundModes) {
  // Only the first element names std::pair; the list's element type is deduced from it, and the
  // bare braces after it convert to that type.
  for (auto [value, mode] : {std::pair{"off", SoundMode::off}, {"bell", SoundMode::bell}, {"tone", SoundMode::tone}}) {
    EXPECT_EQ(parse_command_line({"--sound", value}).options.sound, mode) << value;
    // value is a const char*, so the prefix has to be a std::string for + to join the two.
    EXPECT_EQ(parse_command_line({std::string("--sound=") + value}).options.sound, mode) << value;
  }
  EXPECT_NE(usage_text().find("--sound off|bell|tone"), std::string::npos);
}

TEST(CommandLine, BackspaceKey) {
  for (auto [value, del] : {std::pair{"del", true}, {"bs", false}}) {
    EXPECT_EQ(parse_command_line({"--backspace", value}).options.backspace_del, del) << value;
    EXPECT_EQ(parse_command_line({std::string("--backspace=") + value}).options.backspace_del, del) << value;
  }
  EXPECT_EQ(parse_command_line({"--backspace", "del", "--backspace", "bs"}).options.backspace_del, false);
  // Values are matched with their case: DEL is refused although del is accepted, and the message
  // quotes the argument as it was typed.
  EXPECT_EQ(parse_command_line({"--backspace", "DEL"}).error, "--backspace wants del or bs, not DEL");
  EXPECT_NE(usage_text().find("--backspace del|bs"), std::string::npos);
}

TEST(CommandLine, EmulationIsAnsiUnlessClassicIsChosen) {
  EXPECT_FALSE(parse_command_line({}).options.classic_emulation);
  EXPECT_FALSE(parse_command_line({"--emulation", "ansi"}).options.classic_emulation);
  EXPECT_TRUE(parse_command_line({"--emulation", "classic"}).options.classic_emulation);
  EXPECT_TRUE(parse_command_line({"--emulation=classic"}).options.classic_emulation);
  EXPECT_EQ(parse_command_line({"--emulation", "vt100"}).error, "--emulation wants ansi or classic, not vt100");
  EXPECT_NE(usage_text().find("--emulation ansi|classic"), std::string::npos);
}

TEST(CommandLine, Adapters) {
  using Kind = AdapterSpec::Kind;
  struct Case {
    std::string value;
    AdapterSpec spec;
  };
  for (const auto& c : std::vector<Case>{
           {"none", {}},
           {"modem", {.kind = Kind::modem}},
           {"modem,listen=6400", {.kind = Kind::modem, .listen = ListenAddress{"127.0.0.1", 6400}}},
           {"modem,listen=127.0.0.1:6400", {.kind = Kind::modem, .listen = ListenAddress{"127.0.0.1", 6400}}},
           {"modem,listen=0.0.0.0:1", {.kind = Kind::modem, .listen = ListenAddress{"0.0.0.0", 1}}},
           {"modem,listen=[::1]:65535", {.kind = Kind::modem, .listen = ListenAddress{"::1", 65535}}},
           {"/dev/ttyUSB0", {.kind = Kind::tty, .path = "/dev/ttyUSB0"}},
           {"/dev/ttyUSB0,carrier", {.kind = Kind::tty, .path = "/dev/ttyUSB0", .watch_carrier = true}},
           {",carrier", {.kind = Kind::tty, .path = ",carrier"}},  // a name, not a setting
           {"./modem", {.kind = Kind::tty, .path = "./modem"}},
           {"modems", {.kind = Kind::tty, .path = "modems"}}}) {
    // Each value goes to COM1 as a separate argument and to COM2 in the joined form, which covers
    // both ports and both forms in two runs.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--com1", c.value}, {"--com2=" + c.value}}) {
      auto p = parse_command_line(args);
      ASSERT_EQ(p.error, "") << args[0];
      // In the joined form args[0] also holds the value, so only its start can tell the port.
      const bool com1 = args[0].starts_with("--com1");
      EXPECT_EQ(com1 ? p.options.com1_spec : p.options.com2_spec, c.spec) << args[0] << " " << c.value;
    }
  }
  // Each adapter may have a modem of its own.
  auto both = parse_command_line({"--com1", "modem", "--com2", "modem,listen=6401"});
  ASSERT_EQ(both.error, "");
  EXPECT_EQ(both.options.com1_spec.kind, Kind::modem);
  EXPECT_EQ(both.options.com2_spec.listen, (ListenAddress{"127.0.0.1", 6401}));
  // A later --com1 replaces the earlier one whole.
  EXPECT_EQ(parse_command_line({"--com1", "modem,listen=6400", "--com1", "none"}).options.com1_spec, AdapterSpec{});
}

TEST(CommandLine, Phonebook) {
  EXPECT_EQ(parse_command_line({"--phonebook", "/srv/bbs.phn"}).options.phonebook, "/srv/bbs.phn");
  EXPECT_EQ(parse_command_line({"--phonebook=list.phn"}).options.phonebook, "list.phn");
  EXPECT_NE(usage_text().find("--phonebook FILE"), std::string::npos);
}

TEST(CommandLine, BadOptionsGiveOneLineErrors) {
  // An option at the end of the list with no value is an error, and so is an explicitly empty one,
  // as --phonebook= shows. A drive needs both a letter and a path, which rules out "A" and "1=/x",
  // and a bare word such as extra is not taken for anything.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--bogus"},
                                                                {"--com1"},
                                                                {"--drive", "A"},
                                                                {"--drive", "1=/x"},
                                                                {"--sound", "loud"},
                                                                {"--backspace"},
                                                                {"--backspace", "7f"},
                                                                {"extra"},
                                                                {"--phonebook"},
                                                                {"--phonebook="}}) {
    auto p = parse_command_line(args);
    EXPECT_NE(p.error, "") << args[0];
    EXPECT_EQ(p.error.find('\n'), std::string::npos);
  }
}

TEST(CommandLine, BadModemSettings) {
  // Each row breaks one rule: an empty setting after the comma is unknown rather than ignored, 0
  // and 65536 lie just outside the port range, a colon needs a host before it and a port after it,
  // a bracketed host needs a colon before the port, and a port may hold digits only.
  for (const auto& [value, error] : std::vector<std::pair<std::string, std::string>>{
           {"modem,pace", "--com1 modem: unknown setting \"pace\" (listen=PORT or listen=HOST:PORT)"},
           {"modem,", "--com1 modem: unknown setting \"\" (listen=PORT or listen=HOST:PORT)"},
           {"modem,listen=", "--com1 modem: listen= wants PORT or HOST:PORT, a port from 1 to 65535"},
           {"modem,listen=0", "--com1 modem: listen=0 wants PORT or HOST:PORT, a port from 1 to 65535"},
           {"modem,listen=65536", "--com1 modem: listen=65536 wants PORT or HOST:PORT, a port from 1 to 65535"},
           {"modem,listen=127.0.0.1:",
            "--com1 modem: listen=127.0.0.1: wants PORT or HOST:PORT, a port from 1 to 65535"},
           {"modem,listen=:6400", "--com1 modem: listen=:6400 wants PORT or HOST:PORT, a port from 1 to 65535"},
           {"modem,listen=[::1]6400", "--com1 modem: listen=[::1]6400 wants PORT or HOST:PORT, a port from 1 to 65535"},
           {"modem,listen=64x0", "--com1 modem: listen=64x0 wants PORT or HOST:PORT, a port from 1 to 65535"},
           {"modem,listen=6400,listen=6401", "--com1 modem: listen is given twice"}}) {
    EXPECT_EQ(parse_command_line({"--com1", value}).error, error) << value;
  }
  // The message names the option it came from, here --com2, and quotes only the setting that was
  // refused.
  EXPECT_EQ(parse_command_line({"--com2=modem,answer"}).error,
            "--com2 modem: unknown setting \"answer\" (listen=PORT or listen=HOST:PORT)");
}

}  // namespace
}  // namespace ferrule::host
