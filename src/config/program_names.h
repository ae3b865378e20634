// Names the program uses in several places, defined once.
#pragma once

// The page image: the firmware's pages as they go out, written to the run's temporary folder
// before a transfer and removed after it.
inline constexpr char kPageImageName[] = "Hex.tmp";
// The firmware description: its version on the first line, the image file's name on the second.
inline constexpr char kFirmwareDescriptionName[] = "Kadro_VT36_Psion_Base.txt";
// The caption of the dialog's error boxes.
inline constexpr char kErrorCaption[] = "Firmware Update Error";
// The environment variable that names a wire trace file for any front end.
inline constexpr char kTraceEnvironmentVariable[] = "VT36_TRACE";
