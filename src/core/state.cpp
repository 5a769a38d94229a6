/*
 * Builds the start-up state: the members' own initialisers give zeros and empty texts, and this
 * sets the fields that start otherwise.
 */
#include "core/state.hpp"

namespace ferrule {

State initial_state() {
  State s;
  s.dir_file = "ferrule.dir";
  s.key_file = "ferrule.key";
  s.defaults_file = "ferrule.def";
  s.file_marker = "INITIALIII";
  s.defaults_count = 29;
  s.connect_time = "--";
  s.fkey_group_label(1) = "Func";
  s.fkey_group_label(2) = " Alt";
  s.fkey_group_label(3) = "Shft";
  s.fkey_group_label(4) = "Ctrl";
  s.proceed_msg = "===Proceed ...";
  return s;
}

}  // namespace ferrule
