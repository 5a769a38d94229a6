/*
 * Checks DOS file name handling with tables of names and expected results. parse_dos_path splits a
 * name into drive, absolute flag and parts, or gives an empty result for a name it refuses.
 * dos_match compares a pattern with a name, dos_display_name picks the form to show, and same_name
 * compares without regard to ASCII case. The four are tested separately and share no state.
 */
#include "formats/dos_names.hpp"

#include <gtest/gtest.h>

namespace ferrule {
namespace {

// A drive of 0 means the name gave none. Drive and absolute are independent: "b:data.txt" has
// drive 'B', raised to upper case, but is relative because no separator follows the colon.
TEST(ParseDosPath, SplitsDriveFolderAndName) {
  struct Case {
    std::string name;
    char drive;
    bool absolute;
    std::vector<std::string> parts;
  } cases[] = {
      {"A:\\DIR\\FILE.TXT", 'A', true, {"DIR", "FILE.TXT"}},
      {"b:data.txt", 'B', false, {"data.txt"}},
      {"ferrule.def", 0, false, {"ferrule.def"}},
      {"\\DIR\\A.TXT", 0, true, {"DIR", "A.TXT"}},
      {"C:", 'C', false, {}},
      {"C:\\", 'C', true, {}},
      {"A:\\X\\\\Y\\", 'A', true, {"X", "Y"}},  // doubled and trailing separators
      {"sub/inner/f", 0, false, {"sub", "inner", "f"}},
      {"..\\UP.TXT", 0, false, {"..", "UP.TXT"}},
  };
  for (const auto& c : cases) {
    auto path = parse_dos_path(c.name);
    // Stops the test at a refused name, since the lines below dereference path.
    ASSERT_TRUE(path) << c.name;
    EXPECT_EQ(path->drive, c.drive) << c.name;
    EXPECT_EQ(path->absolute, c.absolute) << c.name;
    EXPECT_EQ(path->parts, c.parts) << c.name;
  }
}

TEST(ParseDosPath, RefusesNamesDosRefuses) {
  // The two names with control bytes carry an explicit length. A plain literal "a\0b" would end at
  // the NUL and test just "a".
  for (const std::string& bad :
       std::vector<std::string>{"1:FILE", "A:B:C", "FILE:X", "a\"b", "a<b", "a>b", "a|b", std::string("a\x01", 2),
                                std::string("a\0b", 3), "*.TXT", "DIR*\\X"})
    EXPECT_FALSE(parse_dos_path(bad)) << bad;
  // The second argument lets wildcards through; without it "*.TXT" is refused in the table above.
  EXPECT_TRUE(parse_dos_path("A:\\DIR\\*.TXT", true));
  EXPECT_FALSE(parse_dos_path("A:\\D?R\\*.TXT", true)) << "wildcards only in the last part";
}

TEST(DosMatch, PatternsTable) {
  struct Case {
    std::string pattern, name;
    bool match;
  } cases[] = {
      {"*.*", "DATA.TXT", true},
      {"*.*", "README", true},
      {"*.TXT", "data.txt", true},
      {"*.TXT", "DATA.DOC", false},
      {"*", "README", true},
      {"*", "DATA.TXT", false},       // no dot in the pattern: no extension in the name
      {"DATA.???", "DATA.TX", true},  // ? may stand for nothing at the end of a field
      {"DATA.???", "DATA.TEXT", false},
      {"D?TA.TXT", "DATA.TXT", true},
      {"D?TA.TXT", "DTA.TXT", false},
      {"?", "A", true},
      {"?", "AB", false},
      {"A*", "ALPHA", true},
      {"*A", "ALPHA", true},
      {"*A", "ALPHAB", false},
      {"FERRULE.DEF", "ferrule.def", true},
      {"archive.tar.gz", "ARCHIVE.TAR.GZ", true},
      {"*.gz", "archive.tar.gz", true},
      {"", "X", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dos_match(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

TEST(DosDisplayName, UpperCaseWhereItFits83) {
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"data.txt", "DATA.TXT"},         {"ferrule", "FERRULE"},
      {"a-b_c.x", "A-B_C.X"},           {"verylongname.txt", "verylongname.txt"},
      {"file.text", "file.text"},       {"two.dot.s", "two.dot.s"},
      {"sp ace.txt", "sp ace.txt"},     {"name.", "name."},
      {"ABCDEFGH.IJK", "ABCDEFGH.IJK"},
  };
  for (const auto& c : cases) EXPECT_EQ(dos_display_name(c.name), c.shown) << c.name;
}

// The second check guards against comparing a common prefix: "DATA.TX" differs from "DATA.TXT" by
// length alone.
TEST(SameName, IgnoresCaseOfAsciiLettersOnly) {
  EXPECT_TRUE(same_name("Data.TXT", "dATA.txt"));
  EXPECT_FALSE(same_name("DATA.TXT", "DATA.TX"));
  EXPECT_FALSE(same_name("\x84", "\x8E"));  // CP437 umlauts are not folded
}

}  // namespace
}  // namespace ferrule
