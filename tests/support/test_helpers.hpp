// Small helpers the tests share: the failure an action raises, a scratch folder.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "formats/keys.hpp"
#include "platform/failure.hpp"

namespace ferrule {

// How a failed expectation names a key.
inline void PrintTo(Key key, std::ostream* os) {
  if (key.is_extended()) {
    *os << "Key::extended(" << key.scan() << ")";
  } else if (key.is_character()) {
    *os << "Key::character(" << static_cast<int>(static_cast<unsigned char>(key.ch())) << ")";
  } else {
    *os << "Key::none()";
  }
}

}  // namespace ferrule

namespace ferrule::fake {

// A typed character key, for tables of keys.
inline Key typed(char c) { return Key::character(c); }

inline std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// How often `part` stands in `text`, not overlapping.
inline int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The number of the Failure `action` throws, 0 when it throws none; its
// detail goes to `detail` when given.
inline int failure_of(const std::function<void()>& action, std::string* detail = nullptr) {
  try {
    action();
  } catch (const Failure& f) {
    if (detail) *detail = f.detail;
    return f.number;
  }
  return 0;
}

// A fresh folder under the system's temporary folder, removed with all it
// holds (permissions put back first) when the test ends.
class TempFolder {
 public:
  explicit TempFolder(const std::string& tag = "test") {
    std::string name = (std::filesystem::temp_directory_path() / ("ferrule-" + tag + "-XXXXXX")).string();
    if (!::mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    path_ = name;
  }
  ~TempFolder() {
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::string operator/(const std::string& relative) const { return (path_ / relative).string(); }

  // The whole content of a file in the folder.
  std::string contents(const std::string& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace ferrule::fake
