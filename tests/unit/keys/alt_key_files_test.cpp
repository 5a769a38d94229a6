// Alt-U and Alt-I: the file of ten quoted lines, round trips, short and
// foreign files, refused names; Alt-G to existing and missing folders.
#include "keys/alt_key_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "keys/change_dir.hpp"
#include "unit/keys/keys_rig.hpp"

namespace ferrule::fake {
namespace {

// Builds the file image the tests expect: each value in double quotes followed by CR LF, then one
// Ctrl-Z (0x1A) after the last line. Values go in as they stand on disk, so a carriage return in a
// key must already be written as }.
std::string alt_key_file(const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& k : keys) out += "\"" + k + "\"\r\n";
  return out + "\x1a";
}

TEST(AltKeyFiles, SaveAndLoadGiveBackTheTenKeys) {
  KeysRig rig;
  // The two lengths sit on either side of the loader's limit. Saving writes all 51 characters, but
  // loading keeps the first 50, so the final h is what gets lost.
  const std::string fifty(50, 'f'), fifty_one = std::string(50, 'g') + "h";
  rig.s.keys.alt_key(1) = "ATDT5551212\r";
  // Control characters go to the file unchanged; just the carriage returns are replaced, so the
  // two at the end become }}.
  rig.s.keys.alt_key(2) = "\x01\x02 ctl\r\r";
  rig.s.keys.alt_key(3) = fifty;
  rig.s.keys.alt_key(4) = fifty_one;
  rig.s.keys.alt_key(10) = "zero";
  rig.command(scan::alt_u, "keys.txt\r");
  rig.to_top();
  EXPECT_EQ(rig.files.contents("keys.txt"),
            alt_key_file({"ATDT5551212}", "\x01\x02 ctl}}", fifty, fifty_one, "", "", "", "", "", "zero"}));
  EXPECT_EQ(rig.row(1).substr(0, 14), "Alt- 1  = ATDT") << "the screen was cleared for the list";
  EXPECT_NE(rig.screen.dump().find("Alt-1 THRU Alt-0 SAVED INTO:keys.txt"), std::string::npos);
  EXPECT_EQ(rig.s.keys.key_file_spec, "keys.txt");
  EXPECT_FALSE(rig.files.is_open(borrowed_channel));

  // Filling the keys with old text first proves that the load replaces them, including key 5,
  // which must become empty rather than keep its value.
  for (int n = 1; n <= 10; ++n) rig.s.keys.alt_key(n) = "old";
  rig.command(scan::alt_i, "keys.txt\r");
  rig.to_top();
  EXPECT_EQ(rig.s.keys.alt_key(1), "ATDT5551212\r");
  EXPECT_EQ(rig.s.keys.alt_key(2), "\x01\x02 ctl\r\r");
  EXPECT_EQ(rig.s.keys.alt_key(3), fifty);
  EXPECT_EQ(rig.s.keys.alt_key(4), std::string(50, 'g')) << "51 characters come back as 50";
  EXPECT_EQ(rig.s.keys.alt_key(5), "");
  EXPECT_EQ(rig.s.keys.alt_key(10), "zero");
  EXPECT_NE(rig.screen.dump().find("Alt-1 THRU Alt-0 LOADED FROM:keys.txt"), std::string::npos);
  EXPECT_EQ(rig.cols(25, 1, 8), "1ATDT555") << "row 25 shows the keys loaded";
}

TEST(AltKeyFiles, AnEmptyKeySetSavesFortyOneBytes) {
  KeysRig rig;
  rig.command(scan::alt_u, "empty.key\r");
  rig.to_top();
  EXPECT_EQ(rig.files.contents("empty.key"), alt_key_file(std::vector<std::string>(10)));
  // Ten lines of two quotes plus CR LF are 40 bytes, and the closing Ctrl-Z makes 41.
  EXPECT_EQ(rig.files.contents("empty.key")->size(), 41u);
}

TEST(AltKeyFiles, ShortAndCutFilesLoadWhatTheyHave) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> keys;
  };
  // Keys the file doesn't reach must come back empty, not keep their old text. In the second case
  // the Ctrl-Z inside the value ends the file: key 2 keeps the b read so far, and c and d are
  // never seen. That literal is split after \x1a because c is a hex digit and would otherwise join
  // the escape.
  const Case cases[] = {
      {"three lines", "\"one\"\r\n\"two}\"\r\n\"}}\"\r\n", {"one", "two\r", "\r\r", "", "", "", "", "", "", ""}},
      {"cut short by a Ctrl-Z a key held",
       alt_key_file({"a",
                     "b\x1a"
                     "c",
                     "d", "", "", "", "", "", "", ""}),
       {"a", "b", "", "", "", "", "", "", "", ""}},
      {"unquoted values end at a comma", "plain,next\r\n", {"plain", "next", "", "", "", "", "", "", "", ""}},
      {"an empty file", "", std::vector<std::string>(10)},
  };
  for (const Case& c : cases) {
    // A fresh rig for each case keeps keys and screen text of one case from satisfying the checks
    // of the next.
    KeysRig rig;
    for (int n = 1; n <= 10; ++n) rig.s.keys.alt_key(n) = "old";
    rig.files.put("in.txt", c.file);
    rig.command(scan::alt_i, "in.txt\r");
    rig.to_top();
    for (int n = 1; n <= 10; ++n)
      EXPECT_EQ(rig.s.keys.alt_key(n), c.keys[static_cast<std::size_t>(n - 1)]) << c.what << n;
    EXPECT_NE(rig.screen.dump().find("LOADED FROM:in.txt"), std::string::npos) << c.what;
  }
}

TEST(AltKeyFiles, AnEmptySubstituteMeansTheBraceBothWays) {
  KeysRig rig;
  // With no substitute set, saving still writes } for a carriage return, and loading still turns }
  // back into one.
  rig.s.settings.cr_substitute.clear();
  rig.s.keys.alt_key(1) = "a\rb";
  rig.command(scan::alt_u, "k\r");
  rig.to_top();
  EXPECT_EQ(rig.files.contents("k"), alt_key_file({"a}b", "", "", "", "", "", "", "", "", ""}));
  // Key 1 is emptied so that the last check can pass only if the load restored it.
  rig.s.keys.alt_key(1).clear();
  rig.command(scan::alt_i, "k\r");
  rig.to_top();
  EXPECT_EQ(rig.s.keys.alt_key(1), "a\rb");
}

TEST(AltKeyFiles, AMissingOrMistypedNameIsNotFoundAndAskedAgain) {
  // One name is well formed but has no file; the other two are malformed. All three must give the
  // same message and leave the keys alone.
  for (const char* name : {"missing.txt", "x|y", "a:b:c"}) {
    KeysRig rig;
    rig.s.keys.alt_key(1) = "kept";
    rig.command(scan::alt_i, std::string(name) + "\r");
    rig.to_key_wait(1, "");  // the question again
    EXPECT_NE(rig.screen.dump().find("===File NOT FOUND==="), std::string::npos) << name << rig.screen.dump();
    // An empty answer to the repeated question cancels the command.
    rig.keyboard.type("\r");
    rig.to_top();
    EXPECT_NE(rig.screen.dump().find("===CANCELLED==="), std::string::npos) << name;
    EXPECT_EQ(rig.s.keys.alt_key(1), "kept");
  }
  KeysRig rig;
  // The first Enter submits the bad name, the second answers the repeated question with nothing.
  rig.command(scan::alt_u, "x|y\r\r");
  rig.to_top();
  const std::string screen = rig.screen.dump();
  // The last prompt must stand after the error, which shows that the question was asked a second
  // time.
  EXPECT_LT(screen.find("===File NOT FOUND==="), screen.rfind("SPECIFY FILENAME TO SAVE INTO === : "));
}

TEST(AltKeyFiles, BothRefuseDuringFileOperations) {
  // Called as the key table calls them: a transmission running in the loop
  // would take its own turns between the keys.
  for (bool capture : {true, false}) {
    SCOPED_TRACE(capture ? "capture" : "transmission");
    KeysRig rig;
    (capture ? rig.s.modes.capture_on : rig.s.modes.transmit_active) = true;
    rig.s.keys.alt_key(1) = "kept";
    // The file holds ten empty keys while key 1 holds text, so either command going ahead would
    // show: a load would empty the key, a save would change the file.
    rig.files.put("k", alt_key_file(std::vector<std::string>(10)));
    rig.keyboard.type("k\r");  // typed text, not a name: nothing asks for one
    EXPECT_EQ(load_alt_keys_command(rig.program), Next::terminal_loop);
    EXPECT_EQ(save_alt_keys_command(rig.program), Next::terminal_loop);
    EXPECT_EQ(rig.trimmed_row(1), "ALT-1/0 KEYS CANNOT BE LOADED DURING FILE OPERATIONS");
    EXPECT_EQ(rig.trimmed_row(2), "===CANCELLED===");
    EXPECT_EQ(rig.trimmed_row(3), "ALT-1/0 KEYS CANNOT BE SAVED  DURING FILE OPERATIONS");
    EXPECT_EQ(rig.trimmed_row(4), "===CANCELLED===");
    EXPECT_EQ(rig.s.keys.alt_key(1), "kept");
    EXPECT_EQ(rig.files.contents("k"), alt_key_file(std::vector<std::string>(10)));
    EXPECT_FALSE(rig.keyboard.empty()) << "no name was asked for";
  }
}

TEST(AltKeyFiles, AWriteProtectedDiskReloadsTheKeysAndKeepsTheLineUp) {
  ProgramRig rig;
  ASSERT_EQ(rig.start(), std::nullopt);
  std::vector<std::string> keys(40);
  keys[0] = "from the file";
  rig.files.put("ferrule.key", key_file_image(keys));
  rig.s.keys.func_key(1) = "changed";  // the reload puts the file's key back
  // Counted after start-up, so that the writes made while starting don't matter and any later one
  // shows up as a difference.
  const auto writes_before = rig.serial_log.writes().size();
  rig.files.inject(FileOp::open_write, "SAVE.TXT", err::disk_write_protect, 1);
  rig.keyboard.press_extended(scan::alt_u);
  rig.keyboard.type("save.txt\r");
  // Stops at the wait for the resume key. Requiring an empty keyboard makes sure the typed file
  // name has been consumed first.
  Until at_message{"the disk message", [](const ProgramRig& r, Wait w) {
                     return w == Wait::key && r.keyboard.empty() &&
                            r.screen.dump().find("Correct and hit any key to resume..") != std::string::npos;
                   }};
  ASSERT_EQ(rig.run(at_message), std::nullopt);
  EXPECT_NE(rig.screen.dump().find("*** Can't read/write file in the default drive."), std::string::npos);
  rig.keyboard.type("k");
  ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_EQ(rig.s.keys.func_key(1), "from the file");
  EXPECT_EQ(rig.row(1).substr(0, 14), "===Proceed ...");
  EXPECT_TRUE(rig.serial.is_open());
  EXPECT_EQ(rig.serial_log.writes().size(), writes_before) << "no reopen, no modem_init";
}

TEST(ChangeDir, ShowsTheRootAndChangesToAnExistingFolder) {
  KeysRig rig;
  std::filesystem::create_directory(rig.files.folder() + "/sub");
  rig.files.open(capture_channel, "cap.txt", FileMode::append);
  rig.files.write(capture_channel, "before ");
  // The first answer lacks the leading backslash, so it is refused and the question repeated; the
  // second is accepted.
  rig.command(scan::alt_g, "sub\r\\sub\r");
  rig.to_top();
  EXPECT_EQ(rig.trimmed_row(1), "=== SPECIFY DIRECTORY ===");
  EXPECT_EQ(rig.trimmed_row(2), "");
  EXPECT_EQ(rig.trimmed_row(3), "Current Directory is: [A:]\\");
  EXPECT_EQ(rig.trimmed_row(4), "New  Directory  Name:sub");
  EXPECT_EQ(rig.trimmed_row(5), "Directory Name must begin with \\");
  EXPECT_EQ(rig.trimmed_row(6), "New  Directory  Name:\\sub");
  EXPECT_EQ(rig.trimmed_row(8), "Current Directory is: [A:]\\sub");
  // The stored folder carries a trailing NUL. It is added as a character because a NUL inside the
  // literal would end the string there.
  EXPECT_EQ(rig.s.keys.current_dir, std::string("A:\\sub") + '\0');
  // The open file is the one it was; new names go to the new folder.
  rig.files.write(capture_channel, "after");
  rig.files.close(capture_channel);
  // The current folder is now \sub, so the file opened earlier needs its path from the root. The
  // closing Ctrl-Z follows the text.
  EXPECT_EQ(rig.files.contents("\\cap.txt"), "before after\x1a");
  rig.command(scan::alt_u, "k.txt\r");
  rig.to_top();
  EXPECT_TRUE(std::filesystem::exists(rig.files.folder() + "/sub/k.txt"));
  // An empty answer leaves the folder as it was.
  rig.command(scan::alt_g, "\r");
  rig.to_top();
  EXPECT_NE(rig.screen.dump().find("Current Directory is: [A:]\\sub"), std::string::npos) << rig.screen.dump();
}

TEST(ChangeDir, AMissingFolderAndAnUnmappedDriveAreReported) {
  KeysRig rig;
  rig.command(scan::alt_g, "\\nope\r");
  rig.to_top();
  EXPECT_EQ(rig.trimmed_row(5), "PATH/DIRECTORY NOT FOUND");
  EXPECT_EQ(rig.trimmed_row(6), "===CANCELLED===");
  EXPECT_EQ(rig.beeps(), 3);
  // Cleared so that the row numbers below count from the top again.
  rig.screen.clear();
  rig.s.settings.logged_drive = "Z:";
  rig.command(scan::alt_g, "\\x\r");
  rig.to_top();
  // A failed query for the current folder doesn't end the command: the new name is still asked
  // for, and the change then fails with the same code, 15, DOS's invalid drive error.
  EXPECT_EQ(rig.trimmed_row(2), "Return Code from GETDIR =  15");
  EXPECT_EQ(rig.trimmed_row(3), "New  Directory  Name:\\x");
  EXPECT_EQ(rig.trimmed_row(4), "Invalid Return Code from CHDIR =  15");
  EXPECT_EQ(rig.trimmed_row(5), "===CANCELLED===");
  // Neither failed attempt may store a folder.
  EXPECT_EQ(rig.s.keys.current_dir, "");
}

}  // namespace
}  // namespace ferrule::fake
