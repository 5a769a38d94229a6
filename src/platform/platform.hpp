// The services the program runs on, gathered so the program can be built on
// the host or on the fakes alike.
#pragma once

#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/idle.hpp"
#include "platform/keyboard.hpp"
#include "platform/printer.hpp"
#include "platform/serial.hpp"
#include "platform/sound.hpp"
#include "platform/transfer_program.hpp"

namespace ferrule {

struct Platform {
  Console& console;
  Keyboard& keyboard;
  Sound& sound;
  SerialPort& serial;
  Printer& printer;
  Files& files;
  Clock& clock;
  Idle& idle;
  TransferProgram& transfer_program;
};

}  // namespace ferrule
