/*
 * Feeds phonebook texts to parse_phonebook and compares the whole result. One table pairs a text
 * with the book it must give and an empty error; the other pairs it with the exact message and an
 * empty book, so a text is taken whole or not at all. Numbers are reduced to the characters that
 * are dialed before they become keys. The last test hands a parsed book to a HayesModem and dials
 * from it, which ties the parser's keys to the modem's lookup.
 */
#include "modem/phonebook.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace ferrule {
namespace {

// The name becomes part of the test's name, so GoogleTest wants it unique within the table and
// made of letters and digits.
struct GoodCase {
  const char* name;
  std::string text;
  Phonebook book;
};

class PhonebookGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(PhonebookGood, ReadsTheEntries) {
  // The file name is passed for the messages alone; the text is already in memory and nothing is
  // opened.
  const PhonebookRead r = parse_phonebook(GetParam().text, "ferrule.phn");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.book, GetParam().book);
}

// Several rows below write the same destination in different ways, so they share this one expected
// entry.
const PhonebookEntry kTelnet2323{"127.0.0.1", 2323, DialMode::telnet};

// A number may hold blanks, so the entry is not simply split at the first one: "1 800 555 0100
// bbs.example.org:23" gives the key 18005550100. In "+1.555.555.1212,,4711 w@! h" the punctuation
// and the w drop out, leaving 155555512124711, and h is the host. A # inside a word belongs to the
// number, while one after a blank starts a comment. Without a port the entry gets 23, and brackets
// around a v6 address are not kept in the host.
INSTANTIATE_TEST_SUITE_P(
    Lines, PhonebookGood,
    ::testing::Values(
        GoodCase{"Empty", "", {}}, GoodCase{"OnlyCommentsAndBlanks", "# numbers\n\n   \t\n  # indented\n", {}},
        GoodCase{"NumberAndHostPort", "555-1212        127.0.0.1:2323\n", {{"5551212", kTelnet2323}}},
        GoodCase{"NumberWithBlanksAndMode",
                 "1 800 555 0100  bbs.example.org:23       telnet\n",
                 {{"18005550100", {"bbs.example.org", 23, DialMode::telnet}}}},
        GoodCase{"RawMode", "4000\t127.0.0.1:4000\traw", {{"4000", {"127.0.0.1", 4000, DialMode::raw}}}},
        GoodCase{"ModeInAnyCase",
                 "4000 host:4000 RAW\n5000 host:5000 Telnet\n",
                 {{"4000", {"host", 4000, DialMode::raw}}, {"5000", {"host", 5000, DialMode::telnet}}}},
        GoodCase{"DefaultPort", "(555) 555-1212 bbs.example.org", {{"5555551212", {"bbs.example.org", 23}}}},
        GoodCase{"V6WithPort", "6 [::1]:2323 raw", {{"6", {"::1", 2323, DialMode::raw}}}},
        GoodCase{"V6WithoutPort", "6 [fe80::1]", {{"6", {"fe80::1", 23}}}},
        GoodCase{"CommentAfterEntry", "555-1212 127.0.0.1:2323 # the test board\n", {{"5551212", kTelnet2323}}},
        GoodCase{"CommentRightAfterMode", "555-1212 127.0.0.1:2323 telnet #x", {{"5551212", kTelnet2323}}},
        GoodCase{"HashInsideANumberIsADigit", "*70#5551212 127.0.0.1:2323", {{"*70#5551212", kTelnet2323}}},
        GoodCase{"CrLfLineEnds",
                 "# list\r\n555-1212 127.0.0.1:2323\r\n\r\n4000 h:4000 raw\r\n",
                 {{"5551212", kTelnet2323}, {"4000", {"h", 4000, DialMode::raw}}}},
        GoodCase{"DialPunctuationDropped", "+1.555.555.1212,,4711 w@! h", {{"155555512124711", {"h", 23}}}},
        GoodCase{"PortLimits", "1 a:1\n2 b:65535\n", {{"1", {"a", 1}}, {"2", {"b", 65535}}}}),
    [](const auto& p) { return std::string(p.param.name); });

// The error is the full message, with file name and line, so a change of wording in the parser has
// to be made here too.
struct BadCase {
  const char* name;
  std::string text;
  std::string error;
};

class PhonebookBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(PhonebookBad, NamesTheFileAndLine) {
  const PhonebookRead r = parse_phonebook(GetParam().text, "ferrule.phn");
  EXPECT_EQ(r.error, GetParam().error);
  // One bad line empties the book: in "1 a\n2 b\n3 bbs:\n" the first two lines are good, yet
  // neither is kept.
  EXPECT_TRUE(r.book.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PhonebookBad,
    ::testing::Values(
        BadCase{"NoDestination", "# c\n5551212\n", "ferrule.phn line 2: wants a number and a destination: \"5551212\""},
        BadCase{"OnlyADestination", "bbs.example.org:23",
                "ferrule.phn line 1: wants a number and a destination: \"bbs.example.org:23\""},
        BadCase{"NumberAndModeOnly", "5551212 raw",
                "ferrule.phn line 1: wants a number, a destination and then the mode: \"5551212 raw\""},
        BadCase{"NoPortOnLaterLine", "1 a\n2 b\n3 bbs:\n", "ferrule.phn line 3: no port in \"bbs:\""},
        BadCase{"EmptyPort", "555 bbs:", "ferrule.phn line 1: no port in \"bbs:\""},
        BadCase{"PortTooBig", "555 bbs:65536", "ferrule.phn line 1: bad port in \"bbs:65536\" (1 to 65535)"},
        BadCase{"PortZero", "555 bbs:0", "ferrule.phn line 1: bad port in \"bbs:0\" (1 to 65535)"},
        BadCase{"PortNotDigits", "555 bbs:telnet", "ferrule.phn line 1: bad port in \"bbs:telnet\" (1 to 65535)"},
        BadCase{"NoHost", "555 :23", "ferrule.phn line 1: no host in \":23\""},
        BadCase{"EmptyV6", "555 []:23", "ferrule.phn line 1: no host in \"[]:23\""},
        BadCase{"V6Unclosed", "555 [::1:23", "ferrule.phn line 1: no \"]\" in \"[::1:23\""},
        BadCase{"V6WithoutBrackets", "555 ::1:23",
                "ferrule.phn line 1: a v6 address wants brackets, as \"[::1]:23\": \"::1:23\""},
        BadCase{"V6JunkAfterBracket", "555 [::1]23", "ferrule.phn line 1: bad destination \"[::1]23\""},
        BadCase{"NumberWithoutDigits", "() - host:23", "ferrule.phn line 1: no digits in the number \"() -\""},
        BadCase{"LettersInNumber", "555-CALL host:23",
                "ferrule.phn line 1: bad number \"555-CALL\" (digits, blanks and ( ) - . + , W @ ! * #)"},
        BadCase{"UnknownMode", "555 1212 host:23 ssh", "ferrule.phn line 1: unknown mode \"ssh\" (telnet or raw)"},
        BadCase{"DuplicateNumber", "555-1212 a:1\n# x\n5551212 b:2\n",
                "ferrule.phn line 3: number \"5551212\" is on line 1 too"},
        BadCase{"DuplicateAfterCrLf", "1 a\r\n2 b\r\n(1) c\r\n", "ferrule.phn line 3: number \"1\" is on line 1 too"}),
    [](const auto& p) { return std::string(p.param.name); });

// The name goes into the message unchanged, with its directories.
TEST(Phonebook, ErrorNamesTheFileAsGiven) {
  EXPECT_EQ(parse_phonebook("x", "/srv/bbs/list.phn").error,
            "/srv/bbs/list.phn line 1: wants a number and a destination: \"x\"");
}

// What the file says is what the modem dials: keys match the digits after D.
TEST(Phonebook, ModemDialsAParsedEntry) {
  // The two entries differ in mode and kind of host, so a mix-up of fields between them would
  // show.
  const PhonebookRead r = parse_phonebook(
      "1 800 555 0100  bbs.example.org:2323  telnet\n"
      "(555) 444-4000  [::1]:4000            raw\n",
      "ferrule.phn");
  ASSERT_EQ(r.error, "");
  // The first number is dialed as bare digits and the second with its punctuation. Both must find
  // their entry, as "(555) 444-4000" comes down to 5554444000 in the book and on the dial line.
  for (const auto& [dial, host, port, mode] : std::vector<std::tuple<std::string, std::string, int, DialMode>>{
           {"ATDT18005550100\r", "bbs.example.org", 2323, DialMode::telnet},
           {"ATDT(555) 444-4000\r", "::1", 4000, DialMode::raw}}) {
    HayesModem modem(r.book);
    modem.from_terminal(dial, 0);
    const auto actions = modem.take_actions();
    // The size is asserted before the first action is read. Exactly one is expected: the modem
    // asks for the call and has no result to report yet.
    ASSERT_EQ(actions.size(), 1u) << dial;
    EXPECT_EQ(actions[0], (ModemAction{.kind = ModemAction::Kind::dial, .host = host, .port = port, .mode = mode}))
        << dial;
  }
}

}  // namespace
}  // namespace ferrule
