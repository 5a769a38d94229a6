// The defaults file holding the built-in values, written out from its format.
#pragma once

#include <string>

namespace ferrule::fake {

// The file with the built-in values, line by line.
inline const std::string builtin_file =
    "\"INITIALIII\"\r\n"
    "\"Baud rate\",\"300\"\r\n"
    "\"Parity\",\"E\"\r\n"
    "\"Data bits\",\"7\"\r\n"
    "\"Stop bits\",\"1\"\r\n"
    "\"Echo\",\"N\"\r\n"
    "\"Messages\",\"N\"\r\n"
    "\"STRIP #1\",\"0\"\r\n"
    "\"REPLACE #1\",\"0\"\r\n"
    "\"STRIP #2\",\"0\"\r\n"
    "\"REPLACE #2\",\"0\"\r\n"
    "\"STRIP #3\",\"0\"\r\n"
    "\"REPLACE #3\",\"0\"\r\n"
    "\"PACING P=\",\"\"\r\n"
    "\"LOGGED DRIVE\",\"A:\"\r\n"
    "\"MARGIN WIDTH\",\"70\"\r\n"
    "\"SCREENDUMP FILE\",\"A:SCRNDUMP.FRL\"\r\n"
    "\"REDIAL DELAY\",\"20\"\r\n"
    "\"CONNECT PROMPT\",\"CONNECT\"\r\n"
    "\"Line 25 help\",\"Y\"\r\n"
    "\"Foreground\",\"7\"\r\n"
    "\"Background\",\"0\"\r\n"
    "\"High inten.\",\"15\"\r\n"
    "\"Print port\",\"LPT1:\"\r\n"
    "\"Print init.\",\"\"\r\n"
    "\"Print width\",\"80\"\r\n"
    "\"Comm. port\",\"COM1:\"\r\n"
    "\"Comm. init.\",\",CS,DS\"\r\n"
    "\"Modem init.\",\"\"\r\n"
    "\"C/R subst.\",\"}\"\r\n"
    "\"INITIALIII\"\r\n"
    "\x1a";

}  // namespace ferrule::fake
