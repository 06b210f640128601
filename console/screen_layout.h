// Where things stand on the 80 x 25 screen: the frame's rows that every screen shares, and the
// places of the screens whose painting here and whose fields in the operations both use them.
// Rows and columns count from 1.
#pragma once

// One cell: where a label, a value or a field begins.
struct Place {
  int row, col;
};

namespace layout {

// ---- The frame ----
inline constexpr int kTopRow = 1;
inline constexpr int kFirstCol = 1, kLastCol = 80;
inline constexpr int kTextCol = 2;  // a row's text starts here, inside the boxes
inline constexpr int kItemGap = 2;  // blank columns between two items of a menu row
inline constexpr int kTitleRow = 3;
inline constexpr int kMenuRow = 5;
inline constexpr int kPromptRow = 6;
inline constexpr int kWorkTop = 8, kWorkBottom = 22;  // inside the box of rows 7 and 23
inline constexpr int kBelowFieldsTop = 12;            // the work area below a field row 11
inline constexpr int kMessageRow = 24;
inline constexpr int kInfoRow = 25;
inline constexpr int kScreenIdCol = 74;                // the screen's identifier on the info row
inline constexpr int kInfoLastCol = kScreenIdCol - 1;  // the info row up to the identifier

// ---- The read-parameters and write screens: the figures, then drive, directory, port ----
namespace target {
inline constexpr int kFiguresRow = 9;
inline constexpr Place kSizeLabel{kFiguresRow, 2}, kSize{kFiguresRow, 25};
inline constexpr Place kAdrLabel{kFiguresRow, 35}, kAdr{kFiguresRow, 67};
inline constexpr Place kOwnFiguresMark{kFiguresRow, 74};
inline constexpr int kFieldsRow = 11;
inline constexpr Place kDriveLabel{kFieldsRow, 2}, kDrive{kFieldsRow, 9};
inline constexpr Place kDirectoryLabel{kFieldsRow, 12}, kDirectory{kFieldsRow, 23};
inline constexpr Place kPortLabel{kFieldsRow, 58}, kPort{kFieldsRow, 68};
}  // namespace target

// ---- The progress line of the reading and writing screens ----
namespace progress {
inline constexpr int kRow = 11;
inline constexpr Place kStatusLabel{kRow, 2}, kElapsedLabel{kRow, 39}, kMinSecLabel{kRow, 59};
}  // namespace progress

// ---- The save step: name, description and remarks below the drive and directory ----
namespace save_step {
inline constexpr int kValueCol = 15;
inline constexpr Place kNameLabel{13, 2}, kName{13, kValueCol};
inline constexpr Place kDescriptionLabel{14, 2}, kDescription{14, kValueCol};
inline constexpr Place kRemarksLabel{15, 2}, kRemarks{15, kValueCol};
}  // namespace save_step

// ---- The memory allocation change: size and start address ----
namespace change_memory {
inline constexpr int kRow = 10;
inline constexpr Place kSizeLabel{kRow, 2}, kSize{kRow, 25};
inline constexpr Place kAdrLabel{kRow, 35}, kAdr{kRow, 67};
}  // namespace change_memory

// ---- The serial port screen: the digit ----
namespace port {
inline constexpr Place kLabel{11, 2}, kDigit{11, 39};
}  // namespace port

}  // namespace layout
