/*
 * Reads phone book files from a temporary folder and checks the result, a parsed book plus an
 * error text that is empty on success. Each test makes its own folder, so no file carries over
 * from one to the next.
 */
#include "host/serial/phonebook_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_helpers.hpp"

namespace ferrule::host {
namespace {

TEST(PhonebookFile, MissingFileIsAnEmptyPhonebook) {
  fake::TempFolder temp{"phonebook"};
  const PhonebookRead r = read_phonebook_file(temp.str() + "/ferrule.phn");
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.book.empty());
}

TEST(PhonebookFile, ReadsTheFileAndNamesItInErrors) {
  fake::TempFolder temp{"phonebook"};
  const std::string path = temp.str() + "/ferrule.phn";
  std::ofstream(path, std::ios::binary) << "555-1212 127.0.0.1:2323\r\n4000 127.0.0.1:4000 raw\r\n";
  const PhonebookRead good = read_phonebook_file(path);
  EXPECT_EQ(good.error, "");
  // The dash is dropped from the number, and an entry that names no mode is telnet.
  EXPECT_EQ(good.book, (Phonebook{{"5551212", {"127.0.0.1", 2323, DialMode::telnet}},
                                  {"4000", {"127.0.0.1", 4000, DialMode::raw}}}));

  std::ofstream(path, std::ios::binary | std::ios::app) << "4000 bbs:\r\n";
  EXPECT_EQ(read_phonebook_file(path).error, path + " line 3: no port in \"bbs:\"");
}

TEST(PhonebookFile, UnreadableFileIsAnErrorNamingThePath) {
  fake::TempFolder temp{"phonebook"};
  // A folder opens but cannot be read, whoever runs the test (root reads any file).
  const std::string path = temp.str() + "/ferrule.phn";
  std::filesystem::create_directory(path);
  EXPECT_EQ(read_phonebook_file(path).error, path + ": Is a directory");
}

}  // namespace
}  // namespace ferrule::host
