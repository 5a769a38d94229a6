// LDAPPEND.DAT: the two long-distance append strings, one line each.
#pragma once

namespace ferrule {

struct Program;

// Start-up: reads both strings; any failure goes to the handler, which has
// start-up rebuild the file.
void read_ld_file(Program& p);
// Two lines of two blanks, read again; a failure here leaves both strings empty.
void rebuild_ld_file(Program& p);
// Replaces the file with the two strings in force.
void write_ld_file(Program& p);

}  // namespace ferrule
