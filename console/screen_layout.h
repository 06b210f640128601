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

// ---- The transfer screens: the status word and the clock on the progress line ----
namespace transfer {
inline constexpr Place kStatus{progress::kRow, 19};
inline constexpr int kStatusLastCol = 32;  // the longest status word's last column
inline constexpr Place kClock{progress::kRow, 53};
inline constexpr Place kReadTwiceNote{14, 57};  // beside the graph: the read is verified
}  // namespace transfer

// ---- The transfer screens' progress graph: a framed scale, its marks and its bars ----
namespace graph {
inline constexpr int kTop = 12, kBottom = 22, kLastCol = 55;  // all a new scale clears
inline constexpr int kBoxTop = 13, kBoxBottom = 21, kBoxLeft = 2, kBoxRight = 54;
inline constexpr Place kTitleGap{kBoxTop, 21}, kTitle{kBoxTop, 22};  // in the box's top line
inline constexpr int kBaseRow = 20;                                  // the bars stand on this row
inline constexpr int kBarCol = 3;  // the bar of p percent stands p / 2 columns right of it
inline constexpr int kFirstTickCol = 4, kLastTickCol = 52, kTickStep = 12;  // on the box's foot
inline constexpr Place kFullMark{14, 1}, kZeroMark{kBaseRow, 2};            // "100%" and "0%"
inline constexpr Place kAxis{22, 4};  // the size marks, under the ticks
}  // namespace graph

// ---- The write screen's file list, where the questions before a write show the file's
// figures: its first line, and the columns of a line's size and start address ----
namespace file_list {
inline constexpr int kFirstRow = 15;
inline constexpr int kSizeCol = 61, kAdrCol = 70;
}  // namespace file_list

// ---- The questions before a write: the choices on the menu row, what the one chosen means
// on the prompt row ----
namespace question {
inline constexpr int kChoiceRow = kMenuRow;
inline constexpr int kExplainRow = kPromptRow;
}  // namespace question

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
