#include "platform/host/command_line.hpp"

#include <gtest/gtest.h>

namespace ferrule::host {
namespace {

TEST(CommandLine, DefaultsWithNoArguments) {
  auto p = parse_command_line({});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.com1, "/dev/ttyS0");
  EXPECT_EQ(p.options.com2, "none");
  EXPECT_EQ(p.options.sound, SoundMode::bell);
  EXPECT_TRUE(p.options.drives.empty());
}

TEST(CommandLine, TakesEveryOptionInBothForms) {
  auto p = parse_command_line({"--com1", "/dev/pts/7", "--com2=/dev/ttyUSB0", "--drive", "b=/tmp/x", "--drive=C=/srv",
                               "--printer", "|lp", "--printer", "LPT2=out.prn", "--sound", "off", "--keytest"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.com1, "/dev/pts/7");
  EXPECT_EQ(p.options.com2, "/dev/ttyUSB0");
  EXPECT_EQ(p.options.drives.at('B'), "/tmp/x");
  EXPECT_EQ(p.options.drives.at('C'), "/srv");
  EXPECT_EQ(p.options.printers.at(1), "|lp");
  EXPECT_EQ(p.options.printers.at(2), "out.prn");
  EXPECT_EQ(p.options.sound, SoundMode::off);
  EXPECT_TRUE(p.options.keytest);
}

TEST(CommandLine, SoundModes) {
  for (auto [value, mode] : {std::pair{"off", SoundMode::off}, {"bell", SoundMode::bell}, {"tone", SoundMode::tone}}) {
    EXPECT_EQ(parse_command_line({"--sound", value}).options.sound, mode) << value;
    EXPECT_EQ(parse_command_line({std::string("--sound=") + value}).options.sound, mode) << value;
  }
  EXPECT_NE(usage_text().find("--sound off|bell|tone"), std::string::npos);
}

TEST(CommandLine, BadOptionsGiveOneLineErrors) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"--com1"}, {"--drive", "A"}, {"--drive", "1=/x"}, {"--sound", "loud"}, {"extra"}}) {
    auto p = parse_command_line(args);
    EXPECT_NE(p.error, "") << args[0];
    EXPECT_EQ(p.error.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace ferrule::host
