/*
 * Feeds numbered failures into error_trap together with the step they struck at, and checks the
 * resume point it returns, the notes it shows, the beeps, and the printer and mode state it
 * leaves. The same number can lead to different rules at different steps, so a large table of
 * number and step pairs runs through one test body. Other tests run the whole program with faults
 * planted in the line or the printer, to see the resume points carried out. Failures that no rule
 * takes, or that strike while a rule is running, end the program through a ProgramExit exception.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "errors/error_trap.hpp"
#include "settings/defaults.hpp"
#include "support/program_rig.hpp"

namespace ferrule::fake {
namespace {

// One failure, the state it strikes in and the outcome expected. The fields with defaults describe
// conditions that matter to some rules, so a short row means terminal mode, no capture and no key
// waiting.
struct RuleCase {
  // gtest makes this the end of the test's name, so it has to be unique in the table and hold
  // nothing but letters, digits and underscores.
  const char* name;
  int number;
  Step step;
  bool printout_on;
  Resume resume;
  std::string notes;  // shown at the cursor ("" for rules that show none)
  bool printout_after;
  int beeps;
  // Queued before the call, because such a rule waits inside error_trap. At the printer prompt the
  // choice of key matters: a blank prints the line again, Esc gives up and ends the printout.
  std::string keys = {};  // for rules that wait for one
  bool capture_on = false;
  bool at_startup = false;    // outside terminal mode
  std::string next_row = {};  // the row below the notes, when it matters
};

class ErrorRules : public ::testing::TestWithParam<RuleCase> {
 protected:
  void SetUp() override {
    rig.set_up_terminal();
    // Notes are drawn where the cursor stands, so it is parked at the start of row 6 and the test
    // body can read them from column 1.
    rig.screen.locate(6, 1);
  }
  ProgramRig rig;
};

TEST_P(ErrorRules, ShowTheirNotesAndNameTheResumePoint) {
  const RuleCase& c = GetParam();
  // The open printer and the flag are set together, as they are in a running echo, so that a rule
  // switching echo off has both to undo.
  if (c.printout_on) {
    rig.printer.open("LPT1:", true);
    rig.s.modes.printout_on = true;
  }
  rig.keyboard.type(c.keys);
  rig.s.modes.capture_on = c.capture_on;
  // Marks the program as being in terminal mode, which changes the outcome of some rules: error 61
  // at write_defaults_file shows the disk-full text and resumes at dump_closing here, but at
  // start-up it waits for a key and resumes at startup_load_keys.
  if (!c.at_startup) rig.program.loop_entry = Next::terminal_loop;
  Resume r{};
  ASSERT_NO_THROW(r = error_trap(rig.program, Failure(c.number), c.step)) << rig.screen.dump();
  EXPECT_EQ(static_cast<int>(r), static_cast<int>(c.resume));
  // An empty notes field means that the row is not checked, not that it must be blank; several
  // disk-full cases leave it empty and look at row 7 instead.
  if (!c.notes.empty()) {
    EXPECT_EQ(rig.cols(6, 1, static_cast<int>(c.notes.size())), c.notes) << rig.screen.dump();
  }
  if (!c.next_row.empty()) {
    EXPECT_EQ(rig.cols(7, 1, static_cast<int>(c.next_row.size())), c.next_row) << rig.screen.dump();
  }
  // Echo does not go off with just any failure: a timeout at serial_pass ends it, while the same
  // number at serial_send leaves it on.
  EXPECT_EQ(rig.s.modes.printout_on, c.printout_after);
  // When a rule has ended echo, the printer must be closed too. Out of paper is left out of this
  // check; the test whose failure carries a detail text looks at the printer in that case.
  if (c.printout_on && !c.printout_after && c.number != err::out_of_paper) {
    EXPECT_FALSE(rig.printer.is_open());
  }
  EXPECT_EQ(rig.beeps(), c.beeps);
  // A key left in the queue would be read later as terminal input.
  EXPECT_TRUE(rig.keyboard.empty()) << "the rule takes its key";
  // While this flag is set a new failure ends the program, so a rule that returned without
  // clearing it would make the next ordinary failure fatal.
  EXPECT_FALSE(rig.program.trace.handler_busy) << "ready for the next failure";
}

// The number alone does not choose the rule. Take 57: at serial_pass it shows the empty note and
// goes back to the terminal loop, at dump_open it goes to dump_closing without a beep, at
// file_prompt_open it asks for the name again, and at disk_probe it counts as trouble with the
// disk and not with the line. In the same way 24 at disk_probe resumes at free_space_query and not
// at terminal_loop. When the order of the rules changes, the rows to watch are those where both
// the number and the step have a rule.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorRules,
    ::testing::Values(
        RuleCase{"OutOfPaperSwitchingEchoOn", 27, Step::printer_echo_on, true, Resume::terminal_loop,
                 "<<CHECK PRINTER>>", false, 1},
        RuleCase{"OutOfPaperWhilePrinting", 27, Step::print_pending_line, true, Resume::print_pending_return,
                 "<<CHECK PRINTER>>", false, 1},
        RuleCase{"TimeoutWhilePrinting", 24, Step::print_pending_line, true, Resume::print_pending_return,
                 "<<TIMEOUT>><<PRINTOUT OFF>>", false, 0},
        RuleCase{"TimeoutWithEchoElsewhere", 24, Step::serial_pass, true, Resume::terminal_loop,
                 "<<TIMEOUT>><<PRINTOUT OFF>>", false, 0},
        RuleCase{"TimeoutWithoutEcho", 24, Step::serial_pass, false, Resume::terminal_loop,
                 "<<TIMEOUT>><<CHECK MODEM>>", false, 0},
        RuleCase{"TimeoutSendingLeavesPrinterEchoOn", 24, Step::serial_send, true, Resume::terminal_loop,
                 "<<TIMEOUT>><<CHECK MODEM>>", true, 0},
        // The order cases and the rules' own rows.
        RuleCase{"R1DriveNotReadyAtTheProbe", 71, Step::disk_probe, false, Resume::free_space_end,
                 "DISK  *NOT*  READY!", false, 0},
        RuleCase{"R2OtherTroubleAtTheProbe", 53, Step::disk_probe, false, Resume::free_space_query, "", false, 0},
        RuleCase{"R2DeviceErrorAtTheProbeIsNotTheLines", 57, Step::disk_probe, false, Resume::free_space_query, "",
                 false, 0},
        RuleCase{"R2TimeoutAtTheProbeIsNotTheLines", 24, Step::disk_probe, false, Resume::free_space_query, "", false,
                 0},
        RuleCase{"R3DeviceErrorReadingTheLongDistanceFile", 57, Step::startup_read_ld, false,
                 Resume::startup_rebuild_ld, "", false, 0, "", false, true},
        RuleCase{"R16ListingFails", 53, Step::file_listing, false, Resume::listing_free_space,
                 "*** File(s) not found. Try again.", false, 1},
        RuleCase{"R16DeviceErrorAtTheListing", 57, Step::file_listing, false, Resume::listing_free_space,
                 "*** File(s) not found. Try again.", false, 1},
        RuleCase{"R18DiskFullWhileCapturing", 61, Step::capture_write, false, Resume::end_capture, "", false, 1, "",
                 true, false, "===DISK IS FULL==="},
        RuleCase{"R18DiskFullAtTheDumpsOpenWhileCapturing", 61, Step::dump_open, false, Resume::end_capture, "", false,
                 1, "", true, false, "===DISK IS FULL==="},
        RuleCase{"R18DiskFullSavingAltKeys", 61, Step::alt_keys_save_write, false, Resume::dump_closing, "", false, 1,
                 "", false, false, "===DISK IS FULL==="},
        RuleCase{"R18DiskFullRevisingAKey", 61, Step::write_key_record, false, Resume::dump_closing, "", false, 1, "",
                 false, false, "===DISK IS FULL==="},
        RuleCase{"R18DiskFullAtStartUpIsTheDiskRule", 61, Step::load_key_file, false, Resume::startup_load_keys,
                 "*** Can't read/write file in the default drive.", false, 1, "k", false, true},
        RuleCase{"R19DeviceErrorAtTheDumpsOpen", 57, Step::dump_open, false, Resume::dump_closing, "", false, 0, "",
                 true},
        RuleCase{"R20TooManyFilesAtThePrompt", 67, Step::file_prompt_open, false, Resume::file_prompt_again,
                 "*** Either too many files, or", false, 1, "", false, false, "*** Not a valid file name. Try again."},
        RuleCase{"R20NotFoundAtThePrompt", 53, Step::file_prompt_open, false, Resume::file_prompt_again,
                 "*** File not found. Try again.", false, 1},
        RuleCase{"R20DeviceErrorAtThePromptIsThePrompts", 57, Step::file_prompt_open, false, Resume::file_prompt_again,
                 "***  Try again.", false, 1},
        RuleCase{"R20DeviceOrPipeAtThePrompt", 54, Step::file_prompt_open, false, Resume::file_prompt_again,
                 "*** Not a disk file. Try again.", false, 1},
        RuleCase{"R20WriteProtectedAtThePrompt", 70, Step::file_prompt_open, false, Resume::file_prompt_again,
                 "*** Disk is write protected. Try again.", false, 1},
        RuleCase{"R18DiskFullAtThePrompt", 61, Step::file_prompt_open, false, Resume::dump_closing, "", false, 1, "",
                 false, false, "===DISK IS FULL==="},
        RuleCase{"R21WriteProtectAtAltU", 70, Step::alt_keys_save_open, false, Resume::startup_load_keys,
                 "*** Can't read/write file in the default drive.", false, 1, "k"},
        RuleCase{"R21NotReadyAtAltI", 71, Step::alt_keys_load_open, false, Resume::startup_load_keys,
                 "*** Can't read/write file in the default drive.", false, 1, "k"},
        RuleCase{"R21WriteProtectWhileCapturing", 70, Step::capture_write, false, Resume::startup_load_keys,
                 "*** Can't read/write file in the default drive.", false, 1, "k", true},
        RuleCase{"R24NotFoundAtAltI", 53, Step::alt_keys_load_open, false, Resume::alt_keys_load_again,
                 "===File NOT FOUND===", false, 1},
        RuleCase{"R23InputPastEndAtView", 62, Step::view_read_line, false, Resume::view_next_row, "", false, 0},
        RuleCase{"KeyFileDeviceErrorAtStartUp", 57, Step::load_key_file, false, Resume::startup_open_line, "", false, 0,
                 "", false, true},
        RuleCase{"KeyFileDeviceErrorInTheDirectory", 57, Step::load_key_file, false, Resume::terminal_loop,
                 "<<Device I/O Error>>", false, 0},
        RuleCase{"CaptureDeviceError", 57, Step::capture_write, false, Resume::end_capture, "<<Device I/O Error>>",
                 false, 0, "", true},
        RuleCase{"CaptureMediaError", 72, Step::capture_write, false, Resume::end_capture, "<<Disk Media Error>>",
                 false, 0, "", true},
        RuleCase{"TransmittedFileUnreadable", 57, Step::transmit_read, false, Resume::stop_transmit,
                 "<<Device I/O Error>>", false, 0},
        RuleCase{"TransmittedFileMediaError", 72, Step::transmit_read, false, Resume::stop_transmit,
                 "<<Disk Media Error>>", false, 0},
        RuleCase{"DeviceIoError", 57, Step::serial_pass, false, Resume::terminal_loop, "<<>>", false, 0},
        RuleCase{"Overflow", 69, Step::serial_pass, false, Resume::terminal_loop, "<<OVERFLOW>>", false, 0},
        RuleCase{"OverflowWithEcho", 69, Step::serial_pass, true, Resume::terminal_loop, "<<OVERFLOW>><<PRINTOUT OFF>>",
                 false, 0},
        RuleCase{"PrintBufferFull", err::string_too_long, Step::print_buffer_append, true, Resume::terminal_loop,
                 "<<OVERFLOW--PRINTOUT OFF>>", false, 0},
        RuleCase{"PrinterLineFault", 25, Step::print_pending_line, true, Resume::print_line_again, "", true, 0, " "},
        RuleCase{"PrinterLineFaultGivenUpWithEsc", 25, Step::print_pending_line, true, Resume::print_pending_return,
                 "<<PRINTOUT OFF>>", false, 0, "\x1b"},
        RuleCase{"PrinterFaultSwitchingEchoOn", 25, Step::printer_echo_on, true, Resume::terminal_loop,
                 "<<CHECK PRINTER>>", false, 1},
        RuleCase{"DeviceUnavailable", 68, Step::terminal_loop, false, Resume::exit_no_serial_port, "", false, 0},
        RuleCase{"BadMusic", 5, Step::play_from_sequence, false, Resume::serial_pass_show, "", false, 0},
        RuleCase{"EscapeTooLong", err::string_too_long, Step::escape_collect, false, Resume::serial_pass_show, "",
                 false, 0},
        RuleCase{"IllegalCallElsewhere", 5, Step::serial_pass, false, Resume::serial_pass_read, "", false, 0},
        RuleCase{"TooManyFilesInTerminal", 67, Step::terminal_loop, false, Resume::startup_load_keys,
                 "*** Can't read/write file in the default drive.", false, 1, "k"},
        RuleCase{"WriteProtectWritingDefaults", 70, Step::write_defaults_file, false, Resume::startup_load_keys, "",
                 false, 1, "k"},
        RuleCase{"NotReadyReadingMarker", 71, Step::startup_read_defaults_marker, false, Resume::startup_load_defaults,
                 "", false, 1, "k"},
        RuleCase{"NotReadyDeletingDefaults", 71, Step::startup_delete_defaults, false, Resume::startup_load_defaults,
                 "", false, 1, "k"},
        RuleCase{"DeviceErrorReadingMarker", 57, Step::startup_read_defaults_marker, false,
                 Resume::startup_load_defaults, "", false, 1, "k"},
        RuleCase{"DeviceErrorDeletingDefaults", 57, Step::startup_delete_defaults, false, Resume::startup_load_defaults,
                 "", false, 1, "k"},
        RuleCase{"OpeningDefaults", 53, Step::startup_open_defaults, false, Resume::startup_rebuild_defaults, "", false,
                 0},
        RuleCase{"DiskFullWritingDefaultsAtStartUp", 61, Step::write_defaults_file, false, Resume::startup_load_keys,
                 "*** Can't read/write file in the default drive.", false, 1, "k", false, true},
        // Alt-F's save: the line the write closed is given back by the loop.
        RuleCase{"DiskFullWritingDefaultsInTerminalMode", 61, Step::write_defaults_file, false, Resume::dump_closing,
                 "", false, 1, "", false, false, "===DISK IS FULL==="},
        RuleCase{"DeviceErrorWritingDefaults", 57, Step::write_defaults_file, false, Resume::startup_load_keys,
                 "*** Can't read/write file in the default drive.", false, 1, "k"},
        RuleCase{"AFolderWhereTheDefaultsAre", 64, Step::startup_open_defaults, false, Resume::startup_load_defaults,
                 "*** Can't read/write file in the default drive.", false, 1, "k"},
        RuleCase{"APipeWhereTheDefaultsAre", 54, Step::startup_open_defaults, false, Resume::startup_reinit_defaults,
                 "", false, 0},
        RuleCase{"ReadingPairs", 62, Step::startup_read_defaults_pairs, false, Resume::startup_reinit_defaults, "",
                 false, 0},
        RuleCase{"EarlyEndAtMarker", 62, Step::startup_read_defaults_marker, false, Resume::startup_reinit_defaults, "",
                 false, 0},
        RuleCase{"PrinterWidth", 5, Step::parse_printer_width, false, Resume::parse_next_item, "", false, 0},
        RuleCase{"MissingSerialDevice", 68, Step::startup_open_serial, false, Resume::exit_no_serial_port, "", false,
                 0},
        RuleCase{"BadParametersOnTheDefaultsScreen", 64, Step::defaults_screen_reopen, false,
                 Resume::defaults_screen_edit, "", false, 1},
        RuleCase{"ReadingTheLongDistanceFile", 62, Step::startup_read_ld, false, Resume::startup_rebuild_ld, "", false,
                 0},
        RuleCase{"DiskTroubleReadingTheLongDistanceFile", 71, Step::startup_read_ld, false, Resume::startup_rebuild_ld,
                 "", false, 0},
        RuleCase{"RebuildingTheLongDistanceFile", 70, Step::startup_rebuild_ld, false, Resume::startup_load_defaults,
                 "", false, 0},
        RuleCase{"RefusedEntryParameters", 64, Step::dial_entry_reopen, false, Resume::revise_prompt, "", false, 1},
        RuleCase{"TimeoutOpeningAnEntrysLine", 24, Step::dial_entry_reopen, false, Resume::terminal_loop,
                 "<<TIMEOUT>><<CHECK MODEM>>", false, 0},
        RuleCase{"EntryStripPairs", 5, Step::dial_entry_strip, false, Resume::revise_prompt, "", false, 1},
        RuleCase{"DiskFullAnywhere", 61, Step::print_buffer_append, false, Resume::dump_closing, "", false, 1},
        RuleCase{"DiskFullAtTheDumpsOpen", 61, Step::dump_open, false, Resume::dump_closing, "", false, 1},
        RuleCase{"DumpFileNotOpened", 53, Step::dump_open, false, Resume::dump_closing, "", false, 0},
        RuleCase{"DeviceErrorAtTheDumpsOpenIsTheDumps", 57, Step::dump_open, false, Resume::dump_closing, "", false, 0},
        RuleCase{"WriteProtectAtTheDumpsOpen", 70, Step::dump_open, false, Resume::dump_closing, "", false, 0},
        RuleCase{"AltKeysLoadNotFound", 53, Step::alt_keys_load_open, false, Resume::alt_keys_load_again,
                 "===File NOT FOUND===", false, 1},
        RuleCase{"AltKeysLoadBadName", 64, Step::alt_keys_load_open, false, Resume::alt_keys_load_again,
                 "===File NOT FOUND===", false, 1},
        RuleCase{"AltKeysLoadDeviceError", 57, Step::alt_keys_load_open, false, Resume::alt_keys_load_again,
                 "===File NOT FOUND===", false, 1},
        RuleCase{"AltKeysSaveNotCreated", 53, Step::alt_keys_save_open, false, Resume::alt_keys_save_again,
                 "===File NOT FOUND===", false, 1},
        RuleCase{"AltKeysSaveWriteProtected", 70, Step::alt_keys_save_open, false, Resume::startup_load_keys,
                 "*** Can't read/write file in the default drive.", false, 1, "k"},
        RuleCase{"KeyFileNotReady", 71, Step::load_key_file, false, Resume::startup_load_keys,
                 "*** Can't read/write file in the default drive.", false, 1, "k"},
        RuleCase{"ViewReadingPastTheEnd", 62, Step::view_read_line, false, Resume::view_next_row, "", false, 0},
        RuleCase{"DeletingAFileHeldOpen", 55, Step::delete_remove, false, Resume::delete_end,
                 " (not deleted)<<File already open>>", false, 1},
        // Outside delete a file held open is one more file the prompt cannot open.
        RuleCase{"HeldOpenAtThePromptOfAnotherCommand", 55, Step::file_prompt_open, false, Resume::file_prompt_again,
                 "***  Try again.", false, 1}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(ErrorRule, PrinterLineFaultAsksOnRow25AndRedrawsTheHelpLine) {
  ProgramRig rig;
  rig.set_up_terminal();
  // error_trap does not return until the key comes, so the prompt can be seen only from a callback
  // on the simulated clock: it looks at 500 ms, and the key that ends the wait comes at 1 s.
  rig.keyboard.press_at(1s, typed('x'));
  rig.world.at(500ms, [&] {
    EXPECT_EQ(rig.cols(25, 2, 48), "Please check your printer, then press any key. ");
    EXPECT_EQ(rig.screen.char_at(25, 79), 0x11);
  });
  EXPECT_EQ(error_trap(rig.program, Failure(25), Step::print_pending_line), Resume::print_line_again);
  // The prompt took over the help line's row, so the help line has to be back once the key is
  // taken.
  EXPECT_EQ(rig.cols(25, 2, 7), "^PrtSc");
}

// Follows the flow control through a whole run: one XOFF goes out to stop the sender, then one XON
// to let it go on, in that order, and xoff_sent is down again at the end. Without the XON the
// other side would be left waiting.
TEST(ErrorRule, OverflowSendsXoffAndTheLoopLaterXon) {
  ProgramRig rig;
  rig.set_up_terminal();
  rig.serial.link().inject_overflow();
  rig.serial.send("abc");
  EXPECT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_TRUE(rig.screen.shows("<<OVERFLOW>>"));
  const std::string written = rig.serial_log.written();
  EXPECT_EQ(std::count(written.begin(), written.end(), State::xoff_char), 1);
  EXPECT_EQ(std::count(written.begin(), written.end(), State::xon_char), 1);
  EXPECT_LT(written.find(State::xoff_char), written.find(State::xon_char));
  EXPECT_FALSE(rig.s.line.xoff_sent);
}

// A receive fault has no text of its own, so the note is a bare pair of markers. The second batch
// of text proves that the loop reads the line again afterwards.
TEST(ErrorRule, ReceiveFaultShowsAnEmptyNoteAndTheTerminalGoesOn) {
  ProgramRig rig;
  rig.set_up_terminal();
  rig.serial.link().inject_fault();
  rig.serial.send("abc");
  EXPECT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_TRUE(rig.screen.shows("<<>>"));
  rig.serial.send("def");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_TRUE(rig.screen.shows("def"));
}

TEST(ErrorRule, TimeoutOfThePrinterDuringEchoGoesOn) {
  ProgramRig rig;
  rig.set_up_terminal();
  rig.printer.open("LPT1:", true);
  rig.s.modes.printout_on = true;
  // The fault is planted in the next printer write, which comes when the carriage return completes
  // the line. It is the printer that timed out, so the note speaks of the printout and not of the
  // modem, and received text goes on being shown.
  rig.printer.fail_next_write(24);
  rig.serial.send("line\r");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_TRUE(rig.screen.shows("<<TIMEOUT>><<PRINTOUT OFF>>"));
  EXPECT_FALSE(rig.s.modes.printout_on);
  rig.serial.send("more");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_TRUE(rig.screen.shows("more"));
}

// The first write of the line fails, the rule waits, and the blank at 3 s makes it print the same
// line again. The printout therefore holds it once, while the text after the carriage return stays
// in the print buffer because nothing has ended that line yet.
TEST(ErrorRule, PrinterFaultDuringEchoPrintsTheLineAgainAfterAKey) {
  ProgramRig rig;
  rig.set_up_terminal();
  rig.printer.open("LPT1:", true);
  rig.s.modes.printout_on = true;
  rig.printer.fail_next_write(25);
  rig.keyboard.press_at(3s, typed(' '));
  rig.serial.send("line\rnext");
  EXPECT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_EQ(rig.printer.printed(), "line\r\n");
  EXPECT_TRUE(rig.s.modes.printout_on);
  EXPECT_EQ(rig.s.received.print_buffer, "next");
  EXPECT_EQ(rig.cols(25, 2, 7), "^PrtSc");
  EXPECT_EQ(rig.serial_log.written(), "") << "the key went to the printer prompt";
}

// Error 25 can be retried with a key, but 27 drops echo at once. Neither the failed line nor the
// one after it reaches the printer, though the second still reaches the screen.
TEST(ErrorRule, PrinterOutOfPaperDuringEchoSwitchesItOff) {
  ProgramRig rig;
  rig.set_up_terminal();
  rig.printer.open("LPT1:", true);
  rig.s.modes.printout_on = true;
  rig.printer.fail_next_write(27);
  rig.serial.send("line\r");
  EXPECT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_TRUE(rig.screen.shows("<<CHECK PRINTER>>"));
  EXPECT_FALSE(rig.s.modes.printout_on);
  rig.serial.send("more\r");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_TRUE(rig.screen.shows("more"));
  EXPECT_EQ(rig.printer.printed(), "");
}

TEST(ErrorRule, APrinterThatCannotBeHadSaysWhyOnRow25AndTheTerminalGoesOn) {
  ProgramRig rig;
  rig.set_up_terminal();
  rig.printer.open("LPT1:", true);
  rig.s.modes.printout_on = true;
  rig.screen.locate(6, 1);
  // The detail text goes to row 25 besides the usual note at the cursor. It is 41 characters long
  // and starts in column 2, hence columns 2 to 42.
  EXPECT_EQ(error_trap(rig.program, Failure(27, "|false: the command ended (exit status 1)"), Step::print_pending_line),
            Resume::print_pending_return);
  EXPECT_EQ(rig.cols(6, 1, 17), "<<CHECK PRINTER>>");
  EXPECT_EQ(rig.cols(25, 2, 42), "|false: the command ended (exit status 1)");
  EXPECT_FALSE(rig.s.modes.printout_on);
  EXPECT_FALSE(rig.printer.is_open());
  rig.serial.send("more\r");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_TRUE(rig.screen.shows("more"));
}

// The answer depends on which open string failed. With a string other than the built-in one the
// defaults are built again; if the built-in string itself fails there is nothing left to fall back
// on, so the program goes to its exit and keeps the detail text in serial_failure_detail.
TEST(ErrorRule, SerialOpenTroubleRebuildsDefaultsUnlessTheyAreTheBuiltInOnes) {
  ProgramRig rig;
  rig.set_up_terminal();
  rig.s.line.comm_device = "COM1:1200,N,8,1";
  EXPECT_EQ(error_trap(rig.program, Failure(64), Step::startup_open_serial), Resume::startup_reinit_defaults);
  rig.s.line.comm_device = builtin_open_string();
  EXPECT_EQ(error_trap(rig.program, Failure(57, "line busy"), Step::startup_open_serial), Resume::exit_no_serial_port);
  EXPECT_EQ(rig.program.serial_failure_detail, "line busy");
}

class Unrecoverable : public ::testing::Test {
 protected:
  void SetUp() override { rig.set_up_terminal(); }
  // error_trap ends the program by throwing ProgramExit, and trap turns that into its exit status.
  // If the call returns instead, the test is marked as failed and gets -1, which matches no status
  // expected here.
  int trap(int number, Step step) {
    try {
      error_trap(rig.program, Failure(number), step);
    } catch (const ProgramExit& e) {
      return e.status;
    }
    ADD_FAILURE() << "the program went on";
    return -1;
  }
  ProgramRig rig;
};

TEST_F(Unrecoverable, ReportsTheNumberAndPlaceOnRow25AndEnds) {
  // A capture file and the printer are opened first, so that the checks at the end can tell that
  // ending the program closes them along with the serial line.
  rig.files.open(capture_channel, "CAP.TXT", FileMode::output);
  rig.printer.open("LPT1:", true);
  EXPECT_EQ(trap(62, Step::terminal_loop), 1);
  // The line number stands for the step: terminal_loop is reported as 100 and serial_pass, in the
  // tests below, as 110.
  const std::string msg = " Sorry, NON-RECOVERABLE ERROR  62 at line 100";
  EXPECT_EQ(rig.cols(25, 2, 1 + static_cast<int>(msg.size())), msg);
  EXPECT_EQ(rig.screen.char_at(25, 79), 0x11);
  EXPECT_TRUE(rig.screen.shows("Input past end in line 100"));
  EXPECT_FALSE(rig.serial.is_open());
  EXPECT_FALSE(rig.printer.is_open());
  EXPECT_FALSE(rig.files.is_open(capture_channel));
  EXPECT_EQ(rig.beeps(), 1);
}

TEST_F(Unrecoverable, UnknownNumbersHaveTheirText) {
  EXPECT_EQ(trap(99, Step::serial_pass), 1);
  EXPECT_TRUE(rig.screen.shows("Unprintable error in line 110"));
}

TEST_F(Unrecoverable, ErrorsNoRuleTakes) {
  // 53 has rules at the file prompt, the listing and other steps, but none at these two, so a
  // number known elsewhere is no promise of a rule. The cases run one after another in one rig.
  for (auto [number, step] : {std::pair{53, Step::terminal_loop}, std::pair{53, Step::startup_read_defaults_marker},
                              std::pair{15, Step::serial_pass}}) {
    EXPECT_EQ(trap(number, step), 1) << number;
  }
}

// The overflow rule sends XOFF before it shows its note. With the line closed that send fails
// inside the rule, and this second failure ends the program, which is why the note must not
// appear.
TEST_F(Unrecoverable, AFailureWhileARuleRunsEndsTheProgram) {
  rig.serial.close();  // the overflow rule's XOFF cannot go out
  EXPECT_EQ(trap(69, Step::serial_pass), 1);
  EXPECT_TRUE(rig.screen.shows("NON-RECOVERABLE ERROR"));
  EXPECT_FALSE(rig.screen.shows("<<OVERFLOW>>"));
}

// Sets the flag by hand to stand for a rule in progress. Error 57 at serial_pass is otherwise
// survived with the empty note; here it must be reported and end the program.
TEST_F(Unrecoverable, AFailureWhileTheHandlerIsBusyIsNotHandledAgain) {
  rig.program.trace.handler_busy = true;
  EXPECT_EQ(trap(57, Step::serial_pass), 1);
  EXPECT_FALSE(rig.screen.shows("<<>>"));
  EXPECT_TRUE(rig.screen.shows("Device I/O Error in line 110"));
}

TEST(ErrorTexts, FilePromptExplanations) {
  // These texts fill the middle of the prompt's answer, as in "*** File not found. Try again." A
  // number without an explanation gives an empty string and not a null pointer, which EXPECT_STREQ
  // tells apart; the answer then has two spaces before "Try again."
  const std::pair<int, const char*> cases[] = {{52, "Not a valid file name."},
                                               {64, "Not a valid file name."},
                                               {67, "Not a valid file name."},
                                               {53, "File not found."},
                                               {54, "Not a disk file."},
                                               {70, "Disk is write protected."},
                                               {71, "Check disk drive."},
                                               {72, "Disk media error."},
                                               {61, ""},
                                               {5, ""}};
  for (auto [number, text] : cases) EXPECT_STREQ(file_error_text(number), text) << number;
}

// show_error_note adds the marker pairs, so two letters take columns 5 to 10. The note is drawn in
// colour 15, and the current colour must be 7 afterwards, or the text that follows would be
// highlighted too.
TEST(ErrorTexts, ErrorNoteIsHighlightedAtTheCursor) {
  ProgramRig rig;
  rig.set_up_terminal();
  rig.screen.locate(3, 5);
  show_error_note(rig.program, "HI");
  EXPECT_EQ(rig.cols(3, 5, 10), "<<HI>>");
  EXPECT_EQ(rig.screen.cell_at(3, 5).fg, 15);
  EXPECT_EQ(rig.screen.fg(), 7);
}

// The rules an XMODEM exchange relies on, with the exchange running.
TEST(ErrorRule, XmodemExchangesGoOnOrCancel) {
  struct Case {
    const char* name;
    int number;
    Step step;
    bool receiving;
    Resume resume;
    std::string shown;
  };
  // The two line faults have the same number and step; the mode flags alone decide between the
  // receiving and the sending wait. A fault on the line lets the exchange go on, while a failure
  // at a record's write or read cancels it, so err::device_io_error appears with both outcomes.
  const Case cases[] = {
      {"LineFaultReceiving", err::device_io_error, Step::none, true, Resume::xmodem_receive_wait, "<<>>"},
      {"LineFaultSending", err::device_io_error, Step::none, false, Resume::xmodem_transmit_wait, "<<>>"},
      {"DiskFullReceiving", err::disk_full, Step::xmodem_record_write, true, Resume::xmodem_receive_cancel,
       "*** DISK IS FULL"},
      {"DiskErrorWritingABlock", err::device_io_error, Step::xmodem_record_write, true, Resume::xmodem_receive_cancel,
       "<<>>"},
      {"WriteProtectWritingABlock", err::disk_write_protect, Step::xmodem_record_write, true,
       Resume::xmodem_receive_cancel, "<<>>"},
      {"ReadingABlock", err::device_io_error, Step::xmodem_record_read, false, Resume::xmodem_transmit_cancel, "<<>>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new rig, since flags and notes left by the one before would mix with
    // its own.
    ProgramRig rig;
    rig.set_up_terminal();
    rig.screen.locate(6, 1);
    // An exchange uses capture_on for receiving and transmit_active for sending, flags that
    // ordinary transfers use too; the option X is what marks it as XMODEM.
    if (c.receiving) {
      rig.s.modes.capture_on = true;
      rig.s.modes.recv_option = "X";
    } else {
      rig.s.modes.transmit_active = true;
      rig.s.modes.xmit_option = "X";
    }
    EXPECT_EQ(static_cast<int>(error_trap(rig.program, Failure(c.number), c.step)), static_cast<int>(c.resume));
    EXPECT_TRUE(rig.screen.shows(c.shown)) << rig.screen.dump();
  }
}

}  // namespace
}  // namespace ferrule::fake
