// Which port the console updates. The window lets the user see the checked port before
// pressing "Begin Update"; the console has no such moment, so it never guesses: a port named on
// the command line must be offered, else the remembered port of the last update when it is
// present, else the only port offered. Several ports and nothing that picks one is an error.
#pragma once

#include <string>
#include <vector>

struct PortChoiceInput {
  std::vector<int> offered;   // the ports on the buttons, in button order
  int named = -1;             // from --port or /C<n>, -1 when none was given
  std::string namedAs;        // how the command line named it ("--port /dev/ttyUSB0", "/C7")
  int remembered = -1;        // "ComPort" of the last successful update, -1 when none
  std::vector<int> unusable;  // offered ports the system says cannot be used now
};

struct PortChoice {
  int port = -1;           // -1: do not start
  std::string note;        // said before the update starts, may be ""
  std::string error;       // why nothing starts
  bool listPorts = false;  // the error is followed by the list of offered ports
};

PortChoice ChoosePort(const PortChoiceInput& in);
