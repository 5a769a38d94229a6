/*
 * Supplies the State a run begins with: member initialisers give the neutral values, and only the
 * texts and the count that start otherwise are assigned.
 */
#include "core/state.hpp"

namespace ferrule {

State initial_state() {
  State s;
  s.names.dir_file = "ferrule.dir";
  s.names.key_file = "ferrule.key";
  s.names.defaults_file = "ferrule.def";
  s.names.file_marker = "INITIALIII";
  s.names.defaults_count = 29;
  s.dial.connect_time = "--";
  s.keys.fkey_group_label(1) = "Func";
  s.keys.fkey_group_label(2) = " Alt";
  s.keys.fkey_group_label(3) = "Shft";
  s.keys.fkey_group_label(4) = "Ctrl";
  s.names.proceed_msg = "===Proceed ...";
  return s;
}

}  // namespace ferrule
