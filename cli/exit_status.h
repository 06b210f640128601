// The exit statuses of the commands.
#pragma once

// Exit status, one per kind of ending (`zarnxu --help` prints the table).
namespace cli_status {
inline constexpr int kDone = 0;
inline constexpr int kDiffer = 1;    // verify or compare found differences
inline constexpr int kUsage = 2;     // the command line is wrong
inline constexpr int kBadImage = 3;  // not an image, or its data does not fit
inline constexpr int kOutput = 4;    // the output cannot be created or written
inline constexpr int kPort = 5;      // the port cannot be opened: missing, busy, permission
inline constexpr int kLine = 6;      // the terminal does not answer, or the line failed
inline constexpr int kRefused = 7;   // refused by the terminal's figures
}  // namespace cli_status
