/*
 * Builds two texts from fixed pieces on each call and returns them by value, so callers share no
 * state.
 */
#include "ui/dialog_texts.h"

#include "build_texts.h"

namespace dialog_texts {

// Each line ends in its own "\n" except the last, so the text ends without an empty line.
// Neighbouring literals with no comma between them form one piece, and a new line of text needs
// its "\n" written out.
std::string Instructions() {
  static const char* const kPieces[] = {
      "- This firmware update can only be used with Vavar Azidor Evivs that contain the VT3.6 "
      "Radio Module.\n",
      "- The serial number for Bases that contain the VT3.6 Radio Module begin with "
      "\"TQ-PWR-\".\n",
      "- The Base serial number can be found in the \"About Kadro Mobile\" display.\n",
      "\n",
      "- Be sure the USB/RS232 Adapter is connected to the Docking Station and a serial port on "
      "your PC.\n",
      "- Be sure the AC Adapter is plugged into the Docking Station & connected to a wall "
      "outlet.\n",
      "- Place the the Psion Handheld in the Docking Station and turn on the Handheld.\n",
      "- Start the Kadro Mobile application & select the Data Transfer item.\n",
      "- Select the appropriate serial port for this program (only installed ports are "
      "displayed).\n",
      "- Press the Begin Update button below.\n",
      "- Monitor the Firmware Update Status information.\n",
      "- A message box will indicate the success of the update.\n",
      "\n",
      "- Be sure to completely exit the Handheld application before using the new wireless "
      "firmware.\n",
      "\n",
      "- When you install new firmware in the Mobile Base, all gage associations are lost.\n",
      "- You will need to reassociate your gages using the \"Associate & Test Module\" "
      "function.\n",
      "\n",
      "- Do not exit the handheld application until the \"Firmware Update Complete\" dialog "
      "appears.\n",
      "- It will take about 8 seconds for this dialog to appear after the new firmware has been "
      "transferred to the handheld.",
  };
  std::string text;
  for (const char* piece : kPieces) text += piece;
  return text;
}

// A menu takes a single "&" as the mark of a shortcut letter and shows "&&" as one. With the
// product text "A & B" the result is "About A && B Update && Contact Information...".
std::string AboutMenuItem() {
  std::string text =
      std::string("About ") + build_texts::kProductText + " Update && Contact Information...";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The "&&" of the fixed part does not match, because its third character is "&" and not a
    // space, so it is not doubled again. Near the end compare just sees fewer characters.
    if (text.compare(i, 3, " & ") == 0) {
      out += " && ";
      // Together with the loop's own step this passes all three matched characters.
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace dialog_texts
