/*
 * Settles which port to update by trying the rules in a fixed order and returning at the first
 * that applies. A result with port -1 carries an error, and one with a port may carry a note. It
 * only computes: nothing is printed and no port is opened here.
 */
#include "port_choice.h"

#include <algorithm>

namespace {

bool Offered(const std::vector<int>& offered, int port) {
  return port != -1 && std::find(offered.begin(), offered.end(), port) != offered.end();
}

std::string Com(int port) {
  return "COM" + std::to_string(port);
}

}  // namespace

PortChoice ChoosePort(const PortChoiceInput& in) {
  PortChoice choice;
  if (in.offered.empty()) {
    choice.error = "No serial port to use (see --list-ports, or give one with --port).";
    return choice;
  }
  // A name that is not offered ends in an error and never falls through to the remembered or the
  // only port.
  if (!in.namedAs.empty()) {
    if (Offered(in.offered, in.named)) {
      choice.port = in.named;
    } else {
      choice.error = in.namedAs + " names no serial port that is offered" +
                     (in.named != -1 ? " (" + Com(in.named) + ")" : std::string()) +
                     ". These are offered:";
      choice.listPorts = true;
    }
    return choice;
  }
  // An unusable remembered port is refused only while some other offered port is usable: with 3
  // and 4 offered, unusable {3} gives the error, but unusable {3, 4} still picks 3.
  if (Offered(in.offered, in.remembered)) {
    // The window would check another port then; the console names none it was not told to.
    if (Offered(in.unusable, in.remembered) && in.unusable.size() < in.offered.size()) {
      choice.error = Com(in.remembered) +
                     ", the port of the last successful update, cannot be used now; name a port "
                     "with --port DEVICE or /C<n>:";
      choice.listPorts = true;
      return choice;
    }
    choice.port = in.remembered;
    choice.note = "Using " + Com(in.remembered) + ", the port of the last successful update.";
    return choice;
  }
  if (in.offered.size() == 1) {
    choice.port = in.offered[0];
    choice.note = "Using " + Com(in.offered[0]) + ", the only serial port found.";
    return choice;
  }
  choice.error =
      "Several serial ports were found and none was chosen; name one with --port DEVICE or "
      "/C<n>:";
  choice.listPorts = true;
  return choice;
}
