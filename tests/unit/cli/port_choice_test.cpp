/*
 * Checks which serial port the console takes when it weighs a port named by the user, the port of
 * the last successful update and the ports on offer. Each row hands one such situation to
 * ChoosePort and compares the whole answer. A named port is taken or refused, without falling back
 * to the remembered one; with several ports and no clear choice the answer is an error.
 */
#include "port_choice.h"

#include <gtest/gtest.h>

namespace {

struct ChoiceCase {
  const char* name;
  PortChoiceInput in;
  int port;
  const char* note;
  const char* error;
  // True in the rows whose error ends in a colon, as the list is to follow it; with no port on
  // offer there is nothing to list.
  bool listPorts;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
  *os << c.name;
}

const char kSeveral[] =
    "Several serial ports were found and none was chosen; name one with --port DEVICE or /C<n>:";

// The input holds the offered ports, the named port (-1 for none), the text that named it, the
// remembered port and the unusable ports. Remembered COM1 is refused while COM3 is still usable,
// but taken when both are unusable.
const ChoiceCase kCases[] = {
    {"NamedAndOffered", {{1, 3, 7}, 7, "/C7", 3, {}}, 7, "", "", false},
    {"NamedButNotOffered",
     {{1, 3}, 7, "/C7", 3, {}},
     -1,
     "",
     "/C7 names no serial port that is offered (COM7). These are offered:",
     true},
    {"NamedByDeviceNotOffered",
     {{1, 3}, 5, "--port /dev/ttyUSB4", -1, {}},
     -1,
     "",
     "--port /dev/ttyUSB4 names no serial port that is offered (COM5). These are offered:",
     true},
    {"RememberedAndPresent",
     {{1, 3, 7}, -1, "", 3, {}},
     3,
     "Using COM3, the port of the last successful update.",
     "",
     false},
    // The window checks the first usable port then; the console takes no port unasked.
    {"RememberedButUnusable",
     {{1, 3}, -1, "", 1, {1}},
     -1,
     "",
     "COM1, the port of the last successful update, cannot be used now; name a port with "
     "--port DEVICE or /C<n>:",
     true},
    {"RememberedUnusableAndNothingElse",
     {{1, 3}, -1, "", 1, {1, 3}},
     1,
     "Using COM1, the port of the last successful update.",
     "",
     false},
    {"RememberedButAbsentSeveral", {{1, 3}, -1, "", 9, {}}, -1, "", kSeveral, true},
    {"OneOffered", {{4}, -1, "", 9, {}}, 4, "Using COM4, the only serial port found.", "", false},
    {"SeveralNoneChosen", {{1, 2}, -1, "", -1, {}}, -1, "", kSeveral, true},
    {"NoneOffered",
     {{}, -1, "", 3, {}},
     -1,
     "",
     "No serial port to use (see --list-ports, or give one with --port).",
     false},
};

class PortChoices : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(PortChoices, NeverGuess) {
  const PortChoice c = ChoosePort(GetParam().in);
  EXPECT_EQ(c.port, GetParam().port);
  EXPECT_EQ(c.note, GetParam().note);
  EXPECT_EQ(c.error, GetParam().error);
  EXPECT_EQ(c.listPorts, GetParam().listPorts);
}

INSTANTIATE_TEST_SUITE_P(Cli, PortChoices, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
