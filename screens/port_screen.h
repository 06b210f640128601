// Serial port setting: the port digit, checked and opened as soon as it is typed, and the list
// of the serial devices present, from which COM1 or COM2 can be given a device for this run.
#pragma once

#include <array>
#include <cstdint>

#include "state/text_numbers.h"

// The port as its field shows it: the digit of its number.
std::array<char, 2> port_digit(int16_t port_number);

// Entry from the main menu and after a port on the command line failed (screen 15 painted).
void process_com_port();

// Texts of the device list.
using texts::kTextDevicesPresent;
using texts::kTextNoDevices;
using texts::kTextNotListed;
using texts::kTextNotPresent;
using texts::kTextPortListKeys;

// Where the device list is looked for: normally /dev and /sys (tests point at a fixture);
// nullptr gives back the normal one. The texts are copied.
void set_port_list_roots(const char* dev_root, const char* sys_root);

// The device list as `zarnxu --list-ports` prints it: one line per device with the port it
// stands for and the adapter's name, then what COM1 and COM2 stand for. Returns 0.
int print_port_list();
