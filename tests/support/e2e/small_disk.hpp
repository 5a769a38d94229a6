// A small disk for the full-disk cases: a tmpfs of a few pages mounted on a
// fresh folder, in a mount namespace of the test's own, so that nothing of it
// is seen outside the test and it goes away with the test whatever happens.
// Mounting needs root; without it the test is skipped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ferrule::e2e {

class SmallDisk {
 public:
  // Nothing (and `why` set) when this process may not mount one.
  static std::unique_ptr<SmallDisk> make(std::size_t bytes, std::string& why);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const std::string& folder() const { return folder_; }
  // Writes a file of filler bytes until the disk refuses more: afterwards it
  // has no room for a single byte.
  void fill(const std::string& name);
  std::int64_t free_bytes() const;

 private:
  explicit SmallDisk(std::string folder) : folder_(std::move(folder)) {}
  std::string folder_;
};

}  // namespace ferrule::e2e
