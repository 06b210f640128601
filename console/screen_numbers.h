// The numbers of the screens, as draw_screen and draw_screen_title take them and as the
// screen identifiers on row 25 are indexed.
#pragma once

#include <cstdint>

inline constexpr int16_t kScreenMainMenu = 1;
inline constexpr int16_t kScreenSaveMenu = 2;
inline constexpr int16_t kScreenReadParms = 3;     // drive and directory of a read
inline constexpr int16_t kScreenReading = 4;       // the upload's progress
inline constexpr int16_t kScreenSaveQuestion = 7;  // save the image now, or not yet
inline constexpr int16_t kScreenChangeMemory = 9;
inline constexpr int16_t kScreenWrite = 10;    // drive, directory and file list
inline constexpr int16_t kScreenWriting = 13;  // the download's progress
inline constexpr int16_t kScreenPort = 15;
inline constexpr int kScreenCount = 16;  // identifiers 0 to 15
