// The line that follows "Unable to open serial port COMn" and tells the user why and what to
// do next. Made here, from what the comm calls found out, so every platform says the same.
#pragma once

#include <string>

#include "platform/comm_api.h"

// One line without a line end; "" when nothing is known about the cause.
std::string DescribeOpenError(const CommOpenError& error);

// The line for a port that went away while the program used it.
std::string DescribeVanishedPort(int port);
