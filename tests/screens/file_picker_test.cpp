// The write screen and its file picker: which files are listed, what a line shows, the moves
// through the list and between the fields.
#include "screens/file_picker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "app/menus.h"
#include "console/draw_screen.h"
#include "console/frame.h"
#include "engine/read_back.h"
#include "platform/host.h"
#include "screens/screens_fixture.h"
#include "screens/write_screen.h"
#include "sim/pos_terminal.h"
#include "support/sim_link.h"

namespace {

using namespace operations_test;
using testing_support::FakeHost;

// Fixture for tests that scan a directory. The scan takes its input from program globals
// (write_drive, write_directory) and leaves its result in others (file_count, pos_file_ptr), so a
// test sets fields, puts files into d_, calls scan() and then reads the globals or the drawn rows.
class Picker : public ::testing::Test {
 protected:
  // The reset has to come first, because the lines after it set globals that it would otherwise
  // wipe. An empty directory field on D: means the drive's current directory, here its root, so
  // files put straight into d_ are the ones found.
  void SetUp() override {
    reset_program_state();
    label_texts();
    d_ = drives_.map('D');
    set_field(write_drive, 1, "D");
    set_field(write_directory, 32, "");
    com_port = 1;
    column = 1;
  }
  // Image files F1.pos .. Fn.pos of 32 K each.
  void make_images(int n) {
    // The number goes into both name and description, F3.pos with "file 3", so a test can tell
    // from a drawn line whether its text came from the file it names.
    for (int i = 1; i <= n; ++i)
      write_image(d_ / ("F" + std::to_string(i) + ".pos"), "file " + std::to_string(i), 32);
  }
  // Names come without their extension and a set merges equal ones: SHOP1.pos and SHOP1.POS would
  // count once. Tests with such twins must check the count and the drawn rows instead.
  std::set<std::string> listed() const {
    std::set<std::string> names;
    for (int i = 0; i < file_count; ++i) names.insert(pos_file_ptr->entry[i].file_name);
    return names;
  }
  // Runs the scan inside run_program() and returns the number of names it reports. The count
  // starts at -1, so a scan that is cut short cannot pass for an empty directory. The script must
  // be used up as well, or the scan left input unread.
  int16_t scan(Script& script) {
    int16_t n = -1;
    EXPECT_EQ(testing_support::run_program([&] { n = get_pos_file_names(); }), 0);
    EXPECT_EQ(script.phases_left(), 0u);
    return n;
  }
  FakeHost host_;
  ScratchDrives drives_;
  fs::path d_;
};

// The two accepted files differ from the refused ones in one property each: size, a hidden name, a
// second dot, a long name, a backslash, another extension, or being a directory.
TEST_F(Picker, ListsOnlyImageFilesItCanOpenAgain) {
  const std::string header = header256("x", "03/07/1996", "  32K", "60000H", "");
  // One byte below the limit: 256 bytes of header and 32639 of data make 32895. The next file has
  // 32896, which is 32 K plus 128 bytes, and is the smallest size expected in the list.
  write_file(d_ / "SMALL.pos", header + std::string(32895 - 256, 'a'));
  write_file(d_ / "EXACT.pos", header + std::string(32896 - 256, 'a'));
  write_image(d_ / "UPPER.POS", "upper", 32);
  fs::permissions(d_ / "UPPER.POS", fs::perms::owner_read);  // read-only images are listed too
  write_image(d_ / ".HIDDEN.pos", "hidden", 32);
  write_image(d_ / "A.B.pos", "two dots", 32);
  write_image(d_ / "TOOLONGNAME.pos", "long", 32);
  write_image(d_ / "A\\B.pos", "a DOS path, not a name", 32);
  write_image(d_ / "NOTPOS.txt", "other", 32);
  fs::create_directory(d_ / "DIR.pos");
  Script script(host_);
  EXPECT_EQ(scan(script), 2);
  EXPECT_EQ(listed(), (std::set<std::string>{"EXACT", "UPPER"}));
  EXPECT_TRUE(script.messages().empty());
}

// Root reads every file; for the length of a scope the test acts as an ordinary user, so that
// a file without permissions cannot be opened.
class AsOrdinaryUser {
 public:
  // Does nothing when the process is not root, since permission bits already bind it then.
  // dropped_ stays false in that case and the destructor leaves the ids alone.
  explicit AsOrdinaryUser(const fs::path& tree) {
    if (::geteuid() != 0) return;
    // The scratch tree belongs to root, so others must be able to read and enter it before the ids
    // change, or the scan could not even open the directory.
    fs::permissions(tree, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // The group goes first: once the effective user is no longer root, the process may not change
    // its group. Only effective ids are changed, which is what makes the way back possible.
    dropped_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
    EXPECT_TRUE(dropped_);
  }
  ~AsOrdinaryUser() {
    if (!dropped_) return;
    // The reverse order of the constructor: the user must be root again before the group can be
    // set back.
    EXPECT_EQ(::seteuid(0), 0);
    EXPECT_EQ(::setegid(0), 0);
  }
  // A copy would restore the ids a second time, perhaps in the middle of another scope.
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

 private:
  bool dropped_ = false;
};

// Seven real images are mixed with three entries whose names match but which are no images: a
// short file, a pipe and a directory. Twins that differ only in the case of their extension show
// the same name on screen, so the description is what tells them apart.
TEST_F(Picker, CaseTwinsAndStrayEntriesEachLineFromItsOwnFile) {
  // Each image's description is its exact name on disk.
  for (const char* name : {"SHOP1.pos", "X.pos", "a.pos", "SHOP1.POS", "F.pos", "A.pos", "D.pos"})
    write_image(d_ / name, name, 32);
  write_file(d_ / "X.POS", "short!");
  // Opening a pipe for reading normally blocks until a writer comes, so a scan that simply opened
  // every matching name would hang here.
  ASSERT_EQ(::mkfifo((d_ / "F.POS").c_str(), 0644), 0);
  fs::create_directory(d_ / "D.POS");
  Script script(host_);
  ASSERT_EQ(scan(script), 7);
  EXPECT_TRUE(script.messages().empty());
  draw_file_list();
  // Names compare without regard to case, and ties fall back to byte order, where capitals come
  // first: A.pos before a.pos, SHOP1.POS before SHOP1.pos.
  const char* order[] = {"A.pos", "a.pos", "D.pos", "F.pos", "SHOP1.POS", "SHOP1.pos", "X.pos"};
  for (int i = 0; i < 7; ++i) {
    const std::string exact = order[i];
    const std::string name = exact.substr(0, exact.find('.'));
    // The name takes twelve cells from column 2, padded with blanks, and the description starts at
    // column 14.
    EXPECT_EQ(row_text(15 + i, 2, 12), name + std::string(12 - name.size(), ' ')) << exact;
    EXPECT_EQ(row_text(15 + i, 14, static_cast<int>(exact.size())), exact) << "line " << i;
  }
  EXPECT_EQ(row_text(24), std::string(80, ' ')) << "entries that are no images are not counted";
}

TEST_F(Picker, SortedWithoutRegardToCaseAndLeftOutImagesCounted) {
  // 501 images in alternating case: the first 500 in name order are kept.
  auto name = [](int i) {
    // Gives N000, n001, N002 and so on. A plain byte sort would put all the capital names before
    // the small ones, so entry i equals name(i) only if case is ignored. Four characters and the
    // terminator fit the eight bytes.
    char b[8];
    std::snprintf(b, sizeof b, "%c%03d", i % 2 != 0 ? 'n' : 'N', i);
    return std::string(b);
  };
  // Created from the last name down to the first, so that a list in order of creation would not
  // pass for a sorted one.
  for (int i = 500; i >= 0; --i) {
    const fs::path p = d_ / (name(i) + ".pos");
    write_file(p, "");
    fs::resize_file(p, 32896);
  }
  // L sorts before N, so this file would be the first entry if it were listed. With the 501 others
  // there are 502 candidates: 500 are kept, N500 is over the limit and this one cannot be opened,
  // which gives the 2 in the note.
  write_image(d_ / "LOCKED.pos", "no permission", 32);
  fs::permissions(d_ / "LOCKED.pos", fs::perms::none);
  Script script(host_);
  {
    // The scan must run inside this scope, as root would open LOCKED.pos in spite of its
    // permissions.
    AsOrdinaryUser user(drives_.root());
    ASSERT_EQ(scan(script), 500);
  }
  EXPECT_TRUE(script.messages().empty());
  for (int i = 0; i < 500; ++i) ASSERT_EQ(pos_file_ptr->entry[i].file_name, name(i)) << i;
  const std::string note = "2 " + label(kTextListLeftOut);
  // The comparison takes one cell more than the note has, so that leftover text right behind it
  // would be noticed.
  EXPECT_EQ(row_text(24, 2, static_cast<int>(note.size()) + 1), note + " ");
}

TEST_F(Picker, InnerBlanksOfTheDirectoryBelongToItsName) {
  fs::create_directory(d_ / "My Images");
  write_image(d_ / "My Images" / "IN.pos", "in my images", 32);
  // The field is padded with blanks to 32 characters, so trailing blanks have to go while the one
  // inside the name stays. The small letters also check that the directory is found without regard
  // to case.
  set_field(write_directory, 32, "\\my images");
  Script script(host_);
  EXPECT_EQ(scan(script), 1);
  EXPECT_TRUE(script.messages().empty());
}

TEST_F(Picker, DirectoryWithoutImagesSaysSo) {
  // A file that the listing rules leave out does not make the directory count as one with images.
  write_image(d_ / ".ONLY.pos", "hidden", 32);
  Script script(host_);
  EXPECT_EQ(scan(script), 0);
  EXPECT_EQ(script.messages(), std::vector<std::string>{label(79)});
}

TEST_F(Picker, StopsAtFiveHundredNames) {
  for (int i = 0; i < 501; ++i) {
    const fs::path p = d_ / ("N" + std::to_string(i) + ".pos");
    write_file(p, "");
    fs::resize_file(p, 32896);  // sparse: all-zero header, read as the older layout
  }
  // One image is left out here, yet no message is expected: reaching the limit is no error.
  Script script(host_);
  EXPECT_EQ(scan(script), 500);
  EXPECT_TRUE(script.messages().empty());
}

TEST_F(Picker, EmptyDirectoryFieldListsTheCurrentDirectoryOfTheFieldsDrive) {
  // C: stands in the start directory; D: in its root.
  const fs::path start = drives_.root() / "start";
  fs::create_directories(start);
  // The working directory belongs to the whole process, so it is kept here and put back at the
  // end. init_drives() is called after each change so that the drives follow it.
  const fs::path old_cwd = fs::current_path();
  fs::current_path(start);
  platform::dos::init_drives();
  write_image(start / "ONC.pos", "on C", 32);
  write_image(d_ / "ROOTD.pos", "on D", 32);
  fs::create_directory(d_ / "IMG");
  write_image(d_ / "IMG" / "INIMG.pos", "in IMG", 32);
  struct Case {
    const char* drive;
    const char* dir;
    const char* name;
  };
  // The cases cover an empty field on either drive, the root given as a backslash, blanks around a
  // name, small letters in drive and directory, and a path from the root. The D: drive stands in
  // its root, so " img " and "\IMG" lead to the same place.
  for (const Case& c : {Case{"C", "", "ONC"}, Case{"D", "", "ROOTD"}, Case{"D", "\\", "ROOTD"},
                        Case{"D", " img ", "INIMG"}, Case{"d", "\\IMG", "INIMG"}}) {
    set_field(write_drive, 1, c.drive);
    set_field(write_directory, 32, c.dir);
    Script script(host_);
    EXPECT_EQ(scan(script), 1) << c.drive << ":" << c.dir;
    EXPECT_EQ(listed(), std::set<std::string>{c.name}) << c.drive << ":" << c.dir;
  }
  fs::current_path(old_cwd);
  platform::dos::init_drives();
}

TEST_F(Picker, EmptyDirectoryFieldListsADeepStartDirectoryAndRefusesAVanishedOne) {
  fs::path start = drives_.root();
  // Six names of 60 characters, each with a separator, add 366 characters to the scratch root,
  // well past 256, while each name alone stays within a file system's usual limit.
  for (int i = 0; i < 6; ++i) start /= std::string(60, static_cast<char>('a' + i));
  fs::create_directories(start);
  write_image(start / "DEEP.pos", "deep", 32);
  const fs::path old_cwd = fs::current_path();
  fs::current_path(start);
  platform::dos::init_drives();
  set_field(write_drive, 1, "C");
  Script script(host_);
  EXPECT_EQ(scan(script), 1) << "a start directory of more than 256 characters";
  EXPECT_TRUE(script.messages().empty());
  // Removing the topmost of the six names takes the whole chain away while the process still
  // stands in it. The second scan uses the same script, whose message list was empty until now, so
  // exactly one message must follow.
  fs::remove_all(drives_.root() / std::string(60, 'a'));
  EXPECT_EQ(scan(script), 0);
  // It is no longer there: said so, not that it cannot be read.
  EXPECT_EQ(script.messages(), std::vector<std::string>{label(texts::kTextNoSuchDirectory)});
  fs::current_path(old_cwd);
  platform::dos::init_drives();
}

// A directory that is not there is not an empty one: its own message, naming it on row 25.
TEST_F(Picker, MissingDirectoryIsNamedNotCalledEmpty) {
  fs::create_directory(d_ / "EMPTY");
  struct Case {
    const char* directory;
    int message;
    std::string detail;
  } cases[] = {
      {"EMPTY", 79, ""},
      {"NOPE", texts::kTextNoSuchDirectory, "No such file or directory: " + (d_ / "NOPE").string()},
      {"EMPTY\\SUB", texts::kTextNoSuchDirectory,
       "No such file or directory: " + (d_ / "EMPTY" / "SUB").string()},
  };
  for (const Case& c : cases) {
    set_field(write_directory, 32, c.directory);
    // A new script for each case, so that messages and details hold that case's entries alone. The
    // empty directory still expects one detail, an empty string, because one is recorded with the
    // message.
    Script script(host_);
    EXPECT_EQ(scan(script), 0);
    EXPECT_EQ(script.messages(), std::vector<std::string>{label(c.message)}) << c.directory;
    EXPECT_EQ(script.details(), std::vector<std::string>{c.detail}) << c.directory;
  }
}

TEST_F(Picker, LinesShowTheHeaderInBothViewsWithSizesInOneColumn) {
  write_image(d_ / "BIG.pos", "large flash", 1024, "80000H", "remark of the big one");
  // The older layout has a header of 128 bytes instead of 256 and stores its size as "512K",
  // without the leading blank of a five-character field. The list must still line it up under
  // "1024K", as " 512K".
  write_file(d_ / "OLD.pos", header128("older file", "12/31/1995", "512K", "60000H", "old remark") +
                                 memory_bytes(512 * 1024));
  Script script(host_);
  ASSERT_EQ(scan(script), 2);
  draw_file_list();
  EXPECT_EQ(row_text(13, 2, 4), label(49));
  EXPECT_EQ(row_text(14, 2, 4), label(50));
  // The loop looks up which file each line holds instead of relying on the order, so this test
  // says nothing about sorting.
  for (int i = 0; i < 2; ++i) {
    const std::string name = pos_file_ptr->entry[i].file_name;
    const std::string line = row_text(15 + i, 2, 76);
    const bool big = name == "BIG";
    EXPECT_EQ(line.substr(0, 12), (big ? std::string("BIG") : std::string("OLD")) + "         ");
    EXPECT_EQ(line.substr(12, 32),
              big ? "large flash                     " : "older file                      ");
    EXPECT_EQ(line.substr(47, 10), big ? "03/07/1996" : "12/31/1995");
    EXPECT_EQ(row_text(15 + i, 61, 5), big ? "1024K" : " 512K");
    EXPECT_EQ(row_text(15 + i, 70, 6), big ? "80000H" : "60000H");
    EXPECT_EQ(file_size[i], big ? 1024 : 512);
    EXPECT_EQ(attr_at(15 + i, 2), i == 0 ? 0x70 : 7);
  }
  // Switches the list to its second view, where the remark takes the 64 cells from column 14. The
  // expected text is padded to that width: 21 characters and 43 blanks, or 10 and 54.
  column = 2;
  draw_file_list();
  EXPECT_EQ(row_text(13, 2, 4), label(51));
  EXPECT_EQ(row_text(14, 2, 4), label(52));
  for (int i = 0; i < 2; ++i) {
    const bool big = std::string(pos_file_ptr->entry[i].file_name) == "BIG";
    EXPECT_EQ(row_text(15 + i, 14, 64),
              (big ? std::string("remark of the big one") : std::string("old remark"))
                  .append(big ? 43 : 54, ' '));
  }
}

// One walk through the list and the state it must end in. The highlighted entry is window_start
// plus window_ptr: with start 1 and ptr 7 it is entry 8, the ninth file. An arrow is expected
// where names lie beyond that edge of the window.
struct MoveCase {
  int files;
  std::vector<int> keys;
  int start;  // window_start afterwards
  int ptr;    // window_ptr afterwards
  int bells;
  bool up_arrow, down_arrow;
};

// Readable case names in failure reports.
void PrintTo(const MoveCase& c, std::ostream* os) {
  *os << c.files << " files, keys";
  for (int k : c.keys) *os << ' ' << k;
}

class ListMoves : public Picker, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(ListMoves, WindowAndHighlight) {
  const MoveCase& c = GetParam();
  make_images(c.files);
  Script script(host_);
  ASSERT_EQ(scan(script), c.files);
  // Taken after the scan, so that only bells rung by the moves are counted.
  const int bells = host_.bells;
  EXPECT_EQ(testing_support::run_program([&] {
              // The keys in the table must all be handled within the list; leaving it by Up has
              // its own test.
              for (int k : c.keys) EXPECT_EQ(move_in_file_list(k), ListMove::kDone);
            }),
            0);
  EXPECT_EQ(window_start, c.start);
  EXPECT_EQ(window_ptr, c.ptr);
  EXPECT_EQ(host_.bells - bells, c.bells);
  draw_file_list();
  EXPECT_EQ(row_text(15, 79, 1), c.up_arrow ? "\x18" : " ");
  EXPECT_EQ(row_text(22, 79, 1), c.down_arrow ? "\x19" : " ");
  // The last page may be partly filled: nine files with the window at 8 show one line, and the
  // other seven must be blank, with the attribute of unused lines.
  const int shown = std::min(8, c.files - c.start);
  for (int i = 0; i < 8; ++i) {
    const std::string name = i < shown ? pos_file_ptr->entry[c.start + i].file_name : "";
    EXPECT_EQ(row_text(15 + i, 2, 12), name + std::string(12 - name.size(), ' ')) << "line " << i;
    // Each line's text came from its own file.
    if (i < shown) {
      EXPECT_EQ(row_text(15 + i, 14, 6), "file " + name.substr(1));
    }
    EXPECT_EQ(attr_at(15 + i, 2), i == c.ptr ? 0x70 : (i < shown ? 7 : 3)) << "line " << i;
  }
}

const int kDn = key::kDown, kUpK = key::kUp, kPgDn = key::kPgDn, kPgUp = key::kPgUp;
const int kHome = key::kHome, kEnd = key::kEnd, kCHome = key::kCtrlHome, kCEnd = key::kCtrlEnd;

INSTANTIATE_TEST_SUITE_P(
    Moves, ListMoves,
    ::testing::Values(
        // Nine names: the window scrolls by one and pages by eight.
        MoveCase{9, {}, 0, 0, 0, false, true},
        MoveCase{9, {kDn, kDn, kDn, kDn, kDn, kDn, kDn}, 0, 7, 0, false, true},
        MoveCase{9, {kDn, kDn, kDn, kDn, kDn, kDn, kDn, kDn}, 1, 7, 0, true, false},
        MoveCase{9, {kDn, kDn, kDn, kDn, kDn, kDn, kDn, kDn, kDn}, 1, 7, 1, true, false},
        MoveCase{9, {kDn, kDn, kDn, kDn, kDn, kDn, kDn, kDn, kUpK}, 1, 6, 0, true, false},
        MoveCase{9, {kCEnd, kHome, kUpK}, 0, 0, 0, false, true},
        MoveCase{9, {kDn, kDn, kPgDn}, 8, 0, 0, true, false},
        MoveCase{9, {kPgDn, kPgDn}, 0, 0, 0, false, true},
        MoveCase{9, {kPgDn, kPgUp}, 0, 0, 0, false, true},
        MoveCase{9, {kDn, kDn, kDn, kPgUp}, 0, 0, 0, false, true},
        MoveCase{9, {kPgUp}, 0, 0, 1, false, true}, MoveCase{9, {kCEnd}, 1, 7, 0, true, false},
        MoveCase{9, {kCEnd, kCHome}, 0, 0, 0, false, true},
        MoveCase{9, {kEnd}, 0, 7, 0, false, true},
        MoveCase{9, {kPgDn, kEnd, kHome}, 8, 0, 0, true, false},
        // Eight names: everything fits, nothing scrolls.
        MoveCase{8, {kEnd, kDn}, 0, 7, 1, false, false},
        MoveCase{8, {kDn, kDn, kDn, kPgDn}, 0, 0, 0, false, false},
        MoveCase{8, {kCEnd}, 0, 7, 0, false, false},
        // Three names.
        MoveCase{3, {kCEnd}, 0, 2, 0, false, false},
        MoveCase{3, {kEnd, kDn}, 0, 2, 1, false, false},
        MoveCase{3, {kDn, kPgDn}, 0, 0, 0, false, false},
        MoveCase{3, {kCEnd, kCHome}, 0, 0, 0, false, false}));

TEST_F(Picker, PagingEightNamesReadsNoFileAgain) {
  make_images(8);
  Script script(host_);
  ASSERT_EQ(scan(script), 8);
  // All files go once the window is loaded. With eight names PgDn comes back to the same window,
  // so neither key has a reason to open a file.
  for (int i = 1; i <= 8; ++i) fs::remove(d_ / ("F" + std::to_string(i) + ".pos"));
  EXPECT_EQ(testing_support::run_program([] {
              EXPECT_EQ(move_in_file_list(key::kPgDn), ListMove::kDone);
              EXPECT_EQ(move_in_file_list(key::kCtrlHome), ListMove::kDone);
            }),
            0);
  EXPECT_TRUE(script.messages().empty()) << "a reread would have found the files gone";
}

// At the top of the list Up does not ring but hands control back to the fields, and the list is
// wiped together with its headings. A fuller list scrolled down would first scroll up instead.
TEST_F(Picker, UpOnTheFirstLineLeavesTheList) {
  make_images(3);
  Script script(host_);
  ASSERT_EQ(scan(script), 3);
  draw_file_list();
  EXPECT_EQ(move_in_file_list(key::kUp), ListMove::kLeftList);
  EXPECT_EQ(row_text(15, 2, 12), std::string(12, ' '));
  EXPECT_EQ(row_text(13, 2, 4), "    ");
}

// ---- The write screen ----

class WriteScreen : public Picker {
 protected:
  // The base set-up must run first because it resets the program state. Drive C and BEFORE are
  // recognisable old values, so a test can tell whether leaving the screen restored them or kept
  // what was typed.
  void SetUp() override {
    Picker::SetUp();
    pos_mem_and_adr_change = 1;  // no terminal query
    transfer_size = 128;
    transfer_start_adr = 0x60000;
    set_field(write_drive, 1, "C");
    set_field(write_directory, 32, "BEFORE");
  }
  // Runs the whole operation until it returns. Phases left over would mean that it ended earlier
  // than the script expected.
  void run(Script& script) {
    EXPECT_EQ(testing_support::run_program([] { process_memory_write(); }), 0);
    EXPECT_EQ(script.phases_left(), 0u);
  }
};

// Walks through the screen's two states, told apart by the mark at row 25: WPM1 while the fields
// are edited, WPM2 while the list is current. Attribute 0x70 shows which field or line has the
// highlight: column 9 of row 11 for the drive, column 23 for the directory.
TEST_F(WriteScreen, FieldsListAndViewsThenEscRestoresDriveAndDirectory) {
  make_images(3);
  Script script(host_);
  script
      .look([] {
        EXPECT_EQ(row_text(9, 25, 5), " 128K");
        EXPECT_EQ(row_text(9, 67, 6), "60000H");
        EXPECT_EQ(row_text(11, 9, 1), "C");
        EXPECT_EQ(attr_at(11, 9), 0x70);
        EXPECT_EQ(row_text(11, 68, 1), "1");
      })
      .type("e")
      .look([] {
        EXPECT_EQ(std::string(write_drive), "E");
        EXPECT_EQ(attr_at(11, 23), 0x70) << "a typed drive moves to the directory";
        EXPECT_EQ(row_text(25, 74, 4), "WPM1");
      })
      .keys({key::kUp})
      .type("d")
      .look([] {
        EXPECT_EQ(std::string(write_drive), "D");
        EXPECT_EQ(attr_at(11, 9), 0x70) << "typing on the drive field keeps it current";
      })
      .keys({key::kUp})
      .look([] { EXPECT_EQ(attr_at(11, 9), 0x70) << "Up on the drive field stays"; })
      .keys({key::kEnter})
      .type("\\")
      .keys({key::kEnter})
      .look([] {
        EXPECT_EQ(row_text(25, 74, 4), "WPM2");
        EXPECT_EQ(row_text(13, 2, 4), label(49));
        EXPECT_EQ(attr_at(15, 2), 0x70);
        EXPECT_EQ(std::string(write_directory).substr(0, 2), "\\ ");
      })
      .keys({key::kDown, key::kLeft})
      .look([] {
        EXPECT_EQ(row_text(13, 2, 4), label(51)) << "Left shows the remarks";
        EXPECT_EQ(attr_at(16, 2), 0x70) << "with the same line highlighted";
        EXPECT_EQ(row_text(25, 74, 4), "WPM2");
      })
      .keys({key::kRight, key::kUp, key::kUp})
      .look([] {
        EXPECT_EQ(row_text(25, 74, 4), "WPM1");
        EXPECT_EQ(row_text(15, 2, 12), std::string(12, ' '));
        EXPECT_EQ(attr_at(11, 23), 0x70) << "back on the directory";
      })
      .keys({key::kEsc});
  run(script);
  EXPECT_TRUE(script.messages().empty());
  EXPECT_EQ(std::string(write_drive), "C");
  // Several drives and a directory were typed in between, so finding the old values again shows
  // that Esc undid them, including the padding to 32 characters.
  EXPECT_EQ(std::string(write_directory), "BEFORE" + std::string(26, ' '));
  EXPECT_EQ(row_text(11, 9, 1), " ") << "the work area is cleared";
}

TEST_F(WriteScreen, DirectoryWithoutImagesKeepsTheDirectoryCurrent) {
  Script script(host_);
  script.type("d")
      .type("EMPTY")
      .keys({key::kEnter})
      .look([&] {
        EXPECT_EQ(script.messages(), std::vector<std::string>{label(79)});
        EXPECT_EQ(row_text(25, 74, 4), "WPM1");
        EXPECT_EQ(attr_at(11, 23), 0x70);
      })
      .keys({key::kF1});
  // The directory may be made after the script is written, because nothing in the script takes
  // effect before run().
  fs::create_directory(d_ / "EMPTY");
  run(script);
}

TEST_F(WriteScreen, FailedDownloadEndsTheOperationKeepingTheTypedDirectory) {
  fs::create_directory(d_ / "IMG");
  write_image(d_ / "IMG" / "ONE.pos", "one", 32);
  setenv("ZARNXU_COM1", "/nonexistent/zarnxu-com1", 1);  // the port does not open
  Script script(host_);
  script.type("d").type("img").keys({key::kEnter}).look([] {
    EXPECT_EQ(row_text(25, 74, 4), "WPM2");
  });
  script.keys({key::kEnter});
  run(script);
  // The environment is shared by the whole test process, so the override must not outlive this
  // test.
  unsetenv("ZARNXU_COM1");
  EXPECT_EQ(script.messages(), std::vector<std::string>{label(71)});
  EXPECT_EQ(std::string(write_drive), "D");
  EXPECT_EQ(std::string(write_directory), "img" + std::string(29, ' '))
      << "kept for the next use of the operation";
}

// The ninth image goes away after the scan; a key then makes the window load it.
struct GoneCase {
  const char* name;
  std::vector<int> keys;
  bool ends;  // a page key ends the operation; a line move keeps the list current
};

void PrintTo(const GoneCase& c, std::ostream* os) {
  *os << c.name;
}

// Nine images are one more than the window holds, so the ninth is read from disk only when a move
// brings it into view.
class FileGone : public WriteScreen, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(FileGone, WhileTheWindowMoves) {
  const GoneCase& c = GetParam();
  make_images(9);
  set_field(write_directory, 32, "");
  Script script(host_);
  script.type("d").keys({key::kEnter}).look([&] {
    ASSERT_EQ(file_count, 9);
    // The name stays in the list although the file is gone, so the failure shows up at the load
    // and not at the scan.
    fs::remove(d_ / (std::string(pos_file_ptr->entry[8].file_name) + ".pos"));
  });
  // Seven Downs only move the highlight; the eighth must scroll the ninth file in and fails. PgDn
  // needs that file at once.
  for (int k : c.keys) script.keys({k});
  if (!c.ends) {
    script
        .look([&] {
          EXPECT_EQ(script.messages(), std::vector<std::string>{label(60)});
          EXPECT_EQ(row_text(25, 74, 4), "WPM2") << "the list stays current";
          EXPECT_EQ(window_start, 0) << "the move is undone";
          EXPECT_EQ(attr_at(22, 2), 0x70);
          for (int i = 0; i < 8; ++i) {
            const std::string name = pos_file_ptr->entry[i].file_name;
            EXPECT_EQ(row_text(15 + i, 14, 6), "file " + name.substr(1)) << "line " << i;
            // The data kept for each line must be rolled back with the picture, or Enter could act
            // on another file than the one shown.
            EXPECT_STREQ(file_data_window[i], name.c_str()) << "line " << i;
          }
        })
        .keys({key::kEsc});
  }
  run(script);
  EXPECT_EQ(script.messages(), std::vector<std::string>{label(60)});
  EXPECT_EQ(std::string(write_drive), c.ends ? "D" : "C")
      << "a failed page load keeps the values used; Esc puts back the ones from before";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FileGone,
    ::testing::Values(GoneCase{"PgDn", {key::kPgDn}, true},
                      GoneCase{"Down",
                               {key::kDown, key::kDown, key::kDown, key::kDown, key::kDown,
                                key::kDown, key::kDown, key::kDown},
                               false}),
    [](const ::testing::TestParamInfo<GoneCase>& p) { return std::string(p.param.name); });

// Enter on a file whose write is refused or cancelled before anything was sent: the list stays.
struct RefusedCase {
  const char* address;  // of the image; the terminal's database starts at 60000H
  const char* answer;   // to the question the download asks
  const char* message;  // shown on the error line, "" for none
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << "image at " << c.address << ", answer " << c.answer;
}

// The write screen against a simulated terminal (128 K database at 60000H).
class LinkedWriteScreen : public WriteScreen {
 protected:
  // Clears the flag that the base set-up used to keep the terminal out of it, so that the screen
  // asks the simulated terminal for its figures. D: and an empty directory are already filled in,
  // so two Enters lead to the list.
  void SetUp() override {
    WriteScreen::SetUp();
    pos_mem_and_adr_change = 0;
    set_field(write_drive, 1, "D");
    set_field(write_directory, 32, "");
  }
  // Runs while link_ and terminal_ still exist: members are destroyed only after TearDown().
  void TearDown() override { platform::run_exit_hooks(); }
  // Keys up to the list, `downs` times Down, Enter and yes: the highlighted image is written.
  // `in_list` runs once the list is shown, `on_line` once the highlight is where Enter goes.
  void write_line(Script& script, int downs, const std::function<void()>& in_list,
                  const std::function<void()>& on_line) {
    // Each wait names something on the screen, so that keys are given only when the state they are
    // meant for has been reached.
    script.until([] { return row_text(11, 68, 1) == "1"; })
        .keys({key::kEnter, key::kEnter})
        .until([] { return row_text(25, 74, 4) == "WPM2"; })
        .look(in_list);
    for (int i = 0; i < downs; ++i) script.keys({key::kDown});
    script.look(on_line)
        .keys({key::kEnter})
        .type("y")
        .until([] { return row_text(6, 2, 4) == label(kTextContinueOrVerify); })  // complete
        .keys({key::kF8});
  }
  bool ram_holds(const std::string& data) {
    const auto ram = terminal_.ram();
    // The image's bytes are plain char, which may be signed: 0xE9 would then be negative and
    // differ from the RAM's 233 without the cast. The RAM must reach at least data.size() bytes
    // past 0x60000, as this form of std::equal does not check the second range.
    return std::equal(data.begin(), data.end(), ram.begin() + 0x60000,
                      [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
  }
  // Declared before link_, which refers to it, so that it is built first and destroyed last.
  zsim::PosTerminal terminal_{zsim::Options{}};
  testing_support::SimLink link_{terminal_};
};

TEST_F(LinkedWriteScreen, EnterOnACaseTwinWritesThatFile) {
  // The twins get different seeds, so the terminal's RAM tells which file was really sent,
  // whatever the screen claimed.
  write_image(d_ / "SHOP1.POS", "upper", 128, "60000H", "", 1);
  write_image(d_ / "SHOP1.pos", "lower", 128, "60000H", "", 2);
  init_screen_ids();
  for (int line = 0; line < 2; ++line) {
    // The write screen as the menu paints it before each run: the prompt of the last run's
    // end is not taken for a message when the terminal is asked again.
    draw_screen(10, 0);
    Script script(host_);
    std::string shown;
    write_line(
        script, line, [] {}, [&] { shown = row_text(15 + line, 14, 5); });
    run(script);
    EXPECT_TRUE(script.messages().empty());
    const unsigned seed = shown == "upper" ? 1 : 2;
    EXPECT_TRUE(ram_holds(memory_bytes(128 * 1024, seed))) << "line " << line << " shows " << shown;
    EXPECT_EQ(shown, line == 0 ? "upper" : "lower") << "SHOP1.POS sorts before SHOP1.pos";
  }
}

TEST_F(LinkedWriteScreen, FailedScrollIsUndoneAndEnterWritesTheLineShown) {
  for (unsigned i = 1; i <= 9; ++i)
    write_image(d_ / ("F" + std::to_string(i) + ".pos"), "file " + std::to_string(i), 128, "60000H",
                "", i);
  Script script(host_);
  // The ninth file's header becomes unreadable after the scan; Down from line 7 needs it.
  std::vector<std::string> lines;
  // Eight Downs: seven reach the last line, and the eighth fails on F9.pos, now only 6 bytes long.
  // The lines are copied before Enter is pressed, so they show the list as the failed scroll left
  // it.
  write_line(
      script, 8, [&] { fs::resize_file(d_ / "F9.pos", 6); },
      [&] {
        for (int i = 0; i < 8; ++i) lines.push_back(row_text(15 + i, 2, 20));
      });
  run(script);
  EXPECT_EQ(script.messages(), std::vector<std::string>{label(61)});
  ASSERT_EQ(lines.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i + 1);
    // Twenty cells from column 2: "F1", ten blanks to fill the name column, "file 1" and two
    // blanks.
    EXPECT_EQ(lines[i], "F" + n + std::string(11 - n.size(), ' ') + "file " + n + "  ")
        << "line " << i;
  }
  EXPECT_TRUE(ram_holds(memory_bytes(128 * 1024, 8))) << "the highlighted F8 was written";
}

// A terminal whose RAM ends at its database start: the screen opens with its figures, a
// database image is refused with its text and the list stays, a flash image is written.
TEST_F(LinkedWriteScreen, TerminalWithoutADatabaseStillTakesAFlashImage) {
  zsim::Options bare_options;
  // 384 K end exactly at 60000H, where the database would start, hence the 0K on the screen.
  bare_options.ram_kb = 384;
  zsim::PosTerminal bare(bare_options);
  link_.connect(&bare);
  write_image(d_ / "A.pos", "database", 128, "60000H");
  write_image(d_ / "B.pos", "program", 64, "80000H", "", 3);
  Script script(host_);
  script.until([] { return row_text(11, 68, 1) == "1"; })
      .look([] { EXPECT_EQ(row_text(9, 25, 5), "   0K"); })
      .keys({key::kEnter, key::kEnter})
      .until([] { return row_text(25, 74, 4) == "WPM2"; })
      .keys({key::kEnter})
      .until([] { return row_text(6, 2, 4) == label(48); })
      .look([&] { EXPECT_EQ(script.messages(), std::vector<std::string>{label(128)}); })
      .keys({key::kDown, key::kEnter})
      .type("y")
      .until([] { return row_text(6, 2, 4) == label(kTextContinueOrVerify); })
      .keys({key::kF8});
  run(script);
  // The image starts at 80000H and is compared with the beginning of the flash. Its 64 K must
  // arrive in 128 writes, 512 bytes each.
  const std::string program = memory_bytes(64 * 1024, 3);
  EXPECT_TRUE(std::equal(program.begin(), program.end(), bare.flash().begin(),
                         [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
  EXPECT_EQ(bare.counters().writes, 128);
}

class WriteRefused : public LinkedWriteScreen, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(WriteRefused, ListStaysWithItsPrompt) {
  const RefusedCase& c = GetParam();
  write_image(d_ / "IMAGE.pos", "an image", 128, c.address);
  Script script(host_);
  // The answer goes to the question the download asks; the list's own prompt on row 6 then shows
  // that control came back to the list and not to the fields.
  script.until([] { return row_text(11, 68, 1) == "1"; })
      .keys({key::kEnter, key::kEnter})
      .until([] { return row_text(25, 74, 4) == "WPM2"; })
      .keys({key::kEnter})
      .type(c.answer)
      .until([] { return row_text(6, 2, 4) == label(48); })
      .look([&] {
        EXPECT_EQ(row_text(25, 74, 4), "WPM2");
        EXPECT_EQ(row_text(15, 2, 5), "IMAGE");
        EXPECT_EQ(attr_at(15, 2), 0x70);
        const std::vector<std::string> expected =
            *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{};
        EXPECT_EQ(script.messages(), expected);
      })
      .keys({key::kEsc});
  run(script);
  for (const auto& f : link_.frames) {
    // The length is checked first because the next line reads the fourth byte.
    ASSERT_GT(f.size(), 3u);
    EXPECT_TRUE(f[3] == 0x03 || f[3] == 0x07) << "only the query reached the terminal";
  }
}

// The first image fits the database start and is declined by the user, so no text is due. The
// second starts at 70000H instead of 60000H and ends with an error text.
INSTANTIATE_TEST_SUITE_P(Refusals, WriteRefused,
                         ::testing::Values(RefusedCase{"60000H", "n", ""},
                                           RefusedCase{"70000H", "f", "T119"}));

// A completed write says on the main menu which file went into the terminal, declined or
// verified; the next key takes the word away. A verify that found blocks that differ leaves
// the menu without it.
struct WriteDoneCase {
  const char* name;
  int answer;   // to the write's end: F8 goes on, V verifies
  bool spoil;   // a block changes in the terminal between the write and the verify
  int message;  // the text the verify's end starts with, 0 when none
  bool named;
};

class WriteDone : public WriteScreen, public ::testing::WithParamInterface<WriteDoneCase> {
 protected:
  void TearDown() override { platform::run_exit_hooks(); }
  zsim::PosTerminal terminal_{zsim::Options{}};
  testing_support::SimLink link_{terminal_};
};

TEST_P(WriteDone, TheMenuNamesTheFileUnlessTheVerifyFoundDifferences) {
  const WriteDoneCase& c = GetParam();
  constexpr int kTextWrittenFrom = 139;
  pos_mem_and_adr_change = 0;
  init_screen_ids();
  set_field(write_drive, 1, "D");
  set_field(write_directory, 32, "");
  write_image(d_ / "IMAGE.pos", "an image", 128, "60000H");
  std::string row24, row24_after_key;
  Script script(host_);
  script.keys({'r'})
      .until([] { return row_text(11, 68, 1) == "1"; })
      .keys({key::kEnter, key::kEnter})
      .until([] { return row_text(25, 74, 4) == "WPM2"; })
      .keys({key::kEnter})
      .type("y")
      .until([] { return row_text(6, 2, 4) == label(kTextContinueOrVerify); })  // the end
      .look([&] {
        // 0x1400 bytes into the database, inside the 128 K just written. Flipping all bits of the
        // byte guarantees a difference from the file.
        if (c.spoil) terminal_.ram()[0x61400] ^= 0xFF;
      })
      .keys({c.answer})
      .until([] { return row_text(25, 74, 4) == "MTU1"; })
      .look([&] { row24 = row_text(24); })
      .keys({key::kRight})
      .look([&] { row24_after_key = row_text(24); });
  // The script ends with the menu still on screen, so -1 is expected here and not the 0 of an
  // operation that returns.
  EXPECT_EQ(testing_support::run_program([] { selection_process(); }), -1);
  EXPECT_EQ(script.phases_left(), 0u);
  EXPECT_EQ(script.messages(), c.message != 0 ? std::vector<std::string>{label(c.message)}
                                              : std::vector<std::string>{});
  const std::string expected = " " + label(kTextWrittenFrom) + " D:IMAGE.pos";
  if (c.named)
    EXPECT_EQ(row24.substr(0, expected.size() + 1), expected + " ");
  else
    EXPECT_EQ(row24, std::string(80, ' '));
  EXPECT_EQ(row24_after_key, std::string(80, ' '));
}

// The declined case changes a byte too and still expects the file's name: without a verify nothing
// is compared, so the difference goes unnoticed.
INSTANTIATE_TEST_SUITE_P(
    Verify, WriteDone,
    ::testing::Values(WriteDoneCase{"Declined", key::kF8, true, 0, true},
                      WriteDoneCase{"Verified", 'V', false, kTextVerified, true},
                      WriteDoneCase{"BlocksDiffer", 'v', true, kTextBlocksDiffer, false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace

namespace {

// An image whose start address field is no address is refused before any question: its
// digits would be read as 00000H and offered as the file's own start address.
class BadAddress : public WriteScreen {
 protected:
  void TearDown() override { platform::run_exit_hooks(); }
  zsim::PosTerminal terminal_{zsim::Options{}};
  testing_support::SimLink link_{terminal_};
};

TEST_F(BadAddress, IsRefusedWithItsOwnTextAndNothingIsSent) {
  write_image(d_ / "ZED.pos", "no address", 128, "ZZZZZH");
  set_field(write_directory, 32, "");
  // A copy of the first 128 K, the size of the image, taken before the run, so that a write to
  // address 0 would show as a change.
  const std::vector<uint8_t> before(terminal_.ram().begin(), terminal_.ram().begin() + 0x20000);
  Script script(host_);
  script.type("d").keys({key::kEnter}).look([] {
    EXPECT_EQ(row_text(25, 74, 4), "WPM2");
    EXPECT_EQ(row_text(15, 2, 3), "ZED");
  });
  script.keys({key::kEnter});
  run(script);
  EXPECT_EQ(script.messages(), std::vector<std::string>{label(texts::kTextBadImageAddress)});
  EXPECT_TRUE(std::equal(before.begin(), before.end(), terminal_.ram().begin()))
      << "the image went to 00000H";
}

}  // namespace

namespace {

// A flash image past page 3 that the terminal's version stops at page 2: the menu says how
// far it went, and the job log calls it refused past page 2, not complete.
class FlashShort : public WriteScreen {
 protected:
  void SetUp() override {
    WriteScreen::SetUp();
    // Sends the job log into the scratch directory, so that the test reads its own log and leaves
    // the user's alone.
    setenv("XDG_STATE_HOME", state_.c_str(), 1);
    unsetenv("ZARNXU_JOBLOG");
  }
  void TearDown() override {
    platform::run_exit_hooks();
    unsetenv("XDG_STATE_HOME");
  }
  // Static because it is called while the members are still being initialised. It describes a
  // terminal with 1024 K of flash whose fourth page is present.
  static zsim::Options flash_1024k() {
    zsim::Options o;
    o.flash_kb = 1024;
    o.page3 = zsim::Page3::kPresent;
    return o;  // version 0300: below the first that reads page 3 back
  }
  zsim::PosTerminal terminal_{flash_1024k()};
  testing_support::SimLink link_{terminal_};
  // Built from drives_, a member of the base class, which exists before the members here are
  // initialised.
  const fs::path state_ = drives_.root() / "state";
};

TEST_F(FlashShort, TheMenuAndTheLogSayOnlyPagesUpToTwoWentIn) {
  pos_mem_and_adr_change = 0;
  init_screen_ids();
  set_field(write_drive, 1, "D");
  set_field(write_directory, 32, "");
  write_image(d_ / "PROG.pos", "program", 1024, "80000H");
  std::string row24;
  Script script(host_);
  // From the menu, r opens the write screen. After Enter on the image three questions are answered
  // with yes, and F8 declines the verify at the end.
  script.keys({'r'})
      .until([] { return row_text(11, 68, 1) == "1"; })
      .keys({key::kEnter, key::kEnter})
      .until([] { return row_text(25, 74, 4) == "WPM2"; })
      .keys({key::kEnter})
      .type("yyy")
      .until([] { return row_text(6, 2, 4) == label(kTextContinueOrVerify); })
      .keys({key::kF8})
      .until([] { return row_text(25, 74, 4) == "MTU1"; })
      .look([&] { row24 = row_text(24); });
  EXPECT_EQ(testing_support::run_program([] { selection_process(); }), -1);
  EXPECT_EQ(script.phases_left(), 0u);
  const std::string expected = " " + label(texts::kTextWrittenToPage2) + " D:PROG.pos";
  EXPECT_EQ(row24.substr(0, expected.size()), expected);
  // The log holds one JSON object per line, and the last line belongs to the job just run. If no
  // log was written, last stays empty and the parse throws, which fails the test.
  std::ifstream log(state_ / "zarnxu" / "jobs.jsonl");
  std::string line, last;
  while (std::getline(log, line)) last = line;
  const nlohmann::json job = nlohmann::json::parse(last);
  EXPECT_EQ(job["outcome"], "refused");
  EXPECT_EQ(job["message"], label(texts::kTextVersionStopsAtPage3));
  // Pages 0 to 2 of 256 K each make 768 K; the whole image would have been 1024 K.
  EXPECT_EQ(job["bytes"], 768 * 1024);
  EXPECT_EQ(job["start_address"], 0x80000);
}

}  // namespace
