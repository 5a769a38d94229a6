// Where the built-in modem takes inbound calls.
#pragma once

#include <string>

namespace ferrule::host {

struct ListenAddress {
  std::string host = "127.0.0.1";  // v6 without brackets
  int port = 0;                    // 0: one the system chooses
  bool operator==(const ListenAddress&) const = default;
};

}  // namespace ferrule::host
