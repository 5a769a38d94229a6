/*
 * Parses communication open strings such as "COM1:300,E,7,1,CS,DS" and compares the whole
 * OpenSettings value with the expected one. The helpers build that value in layers: make sets
 * adapter and line, with adds the waits and flags, watching_cd marks the carrier as watched. Bad
 * strings go through both entry points: try_parse_open_string returns an empty result,
 * parse_open_string throws Failure.
 */
#include "formats/open_string.hpp"

#include <gtest/gtest.h>

#include "platform/failure.hpp"
#include "platform/linked_port.hpp"

namespace ferrule {
namespace {

struct Valid {
  const char* text;
  OpenSettings want;
};

// Fields not set here keep the defaults of OpenSettings, so these rows also pin down what a string
// without options means.
OpenSettings make(int adapter, int speed, char parity, int data, int stop) {
  OpenSettings s;
  s.adapter = adapter;
  s.line.speed = speed;
  s.line.parity = parity;
  s.line.data_bits = data;
  s.line.stop_bits = stop;
  return s;
}

// Sets cd_ms but not the cd flag; rows whose string has a CD option need watching_cd around this
// call.
OpenSettings with(OpenSettings s, int cs, int ds, int cd, bool rs = false, bool lf = false, bool pe = false) {
  s.cs_ms = cs;
  s.ds_ms = ds;
  s.cd_ms = cd;
  s.rs = rs;
  s.lf = lf;
  s.pe = pe;
  return s;
}

// The CD option in any form: the carrier detect is watched.
OpenSettings watching_cd(OpenSettings s) {
  s.cd = true;
  return s;
}

TEST(OpenString, ValidStrings) {
  // An option without a number means a wait of 0, while a missing CS or DS means 1000 ms. An empty
  // field keeps its default, so "COM1:,N,8" still runs at 300. 65535 is the longest wait accepted;
  // 65536 is in the refused table.
  const Valid cases[] = {
      {"COM1:300,E,7,1,CS,DS", with(make(1, 300, 'E', 7, 1), 0, 0, 0)},
      {"COM1:300,E,7,1", make(1, 300, 'E', 7, 1)},  // CS and DS wait 1000 ms without the options
      {"COM2:1200,N,8,1", make(2, 1200, 'N', 8, 1)},
      {"COM1:19200,O,7,2", make(1, 19200, 'O', 7, 2)},
      {"COM1:75,M,5,1", make(1, 75, 'M', 5, 1)},
      {"COM1:110,S,6,2", make(1, 110, 'S', 6, 2)},
      {"COM1:9600,E,4,1", make(1, 9600, 'E', 4, 1)},
      {"COM1:4800,N,7,1", make(1, 4800, 'N', 7, 1)},
      {"COM1:1800,N,6,1", make(1, 1800, 'N', 6, 1)},
      {"COM1:300,E,7,1,CS500,DS2000,CD750", watching_cd(with(make(1, 300, 'E', 7, 1), 500, 2000, 750))},
      {"COM1:300,E,7,1,CS0,DS0,CD0", watching_cd(with(make(1, 300, 'E', 7, 1), 0, 0, 0))},
      {"COM1:300,E,7,1,RS,LF,PE", with(make(1, 300, 'E', 7, 1), 1000, 1000, 0, true, true, true)},
      {"COM1:300,E,7,1,CD", watching_cd(make(1, 300, 'E', 7, 1))},  // CD without a number: not waited for
      {"com1:2400,e,7,1,cs,ds,lf", with(make(1, 2400, 'E', 7, 1), 0, 0, 0, false, true)},
      {" COM1: 300 , E , 7 , 1 , CS , DS ", with(make(1, 300, 'E', 7, 1), 0, 0, 0)},
      {"COM1:", make(1, 300, 'E', 7, 1)},
      {"COM1:1200", make(1, 1200, 'E', 7, 1)},
      {"COM1:,N,8", make(1, 300, 'N', 8, 1)},
      {"COM1:110", make(1, 110, 'E', 7, 2)},        // two stop bits at the slow speeds
      {"COM1:110,E,7,1", make(1, 110, 'E', 7, 1)},  // unless given
      {"COM1:600,E,7,1,CS65535", with(make(1, 600, 'E', 7, 1), 65535, 1000, 0)},
      {"COM1:38400,N,8,1", make(1, 38400, 'N', 8, 1)},
      {"COM1:57600,E,7,1", make(1, 57600, 'E', 7, 1)},
      {"COM1:115200,N,8,1", make(1, 115200, 'N', 8, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = try_parse_open_string(c.text);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.want);
  }
}

TEST(OpenString, InvalidStringsFailWith64) {
  // Several rows sit one step from a valid string: a leading zero before 115200, a trailing comma,
  // or letters O in place of the zeros of 300.
  const char* cases[] = {
      "",
      "COM1",            // no colon
      "COM3:300,E,7,1",  // no such adapter
      "LPT1:300,E,7,1",
      "COM1:450,E,7,1",  // not in the table
      "COM1:301,E,7,1",
      "COM1:230400,N,8,1",
      "COM1:115201,N,8,1",
      "COM1:0115200,N,8,1",
      "COM1:300,X,7,1",
      "COM1:300,EE,7,1",
      "COM1:300,E,9,1",
      "COM1:300,E,3,1",
      "COM1:300,E,8,1",  // 8 data bits need no parity
      "COM1:300,O,8,1",
      "COM1:300,N,4,1",  // 4 data bits need parity
      "COM1:300,E,7,3",
      "COM1:300,E,7,0",
      "COM1:300,E,7,1,XX",
      "COM1:300,E,7,1,CS-5",
      "COM1:300,E,7,1,CS65536",
      "COM1:300,E,7,1,CS12X",
      "COM1:300,E,7,1,",  // empty option
      "COM1:300,E,7,1,ASC",
      "COM1:3OO,E,7,1",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(try_parse_open_string(text).has_value());
    try {
      parse_open_string(text);
      // Reached when no exception came; without it an accepted string would pass unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number, err::bad_file_name);
    }
  }
}

}  // namespace
}  // namespace ferrule
