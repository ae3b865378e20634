// Fixed texts of the update dialog that more than one front end shows.
#pragma once

#include <string>

namespace dialog_texts {

// The operating instructions of control 1100.
std::string Instructions();

// "About <product> Update && Contact Information...": the system menu's About item, with every
// " & " of the product text doubled so the menu shows one ampersand.
std::string AboutMenuItem();

}  // namespace dialog_texts
