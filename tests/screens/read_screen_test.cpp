// Read and save: the parameters screen, the save step's fields and questions, and where the
// image file lands.
#include "screens/read_screen.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <iterator>

#include "app/menus.h"
#include "console/frame.h"
#include "screens/screens_fixture.h"

namespace {

using namespace operations_test;
using testing_support::FakeHost;

constexpr int kUp = key::kUp, kDown = key::kDown, kLeft = key::kLeft, kRight = key::kRight;
constexpr int kEnter = key::kEnter, kEsc = key::kEsc, kF1 = key::kF1, kF7 = key::kF7;

// Which field (1 drive, 2 directory, 3 name, 4 description, 5 remarks) is shown highlighted;
// 0 for none, -1 for more than one.
int highlighted_field() {
  const int places[5][2] = {{11, 9}, {11, 23}, {13, 15}, {14, 15}, {15, 15}};
  int found = 0;
  for (int f = 0; f < 5; ++f) {
    if (attr_at(places[f][0], places[f][1]) == 0x70) found = found == 0 ? f + 1 : -1;
  }
  return found;
}

class ReadSave : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    label_texts();
    init_screen_ids();
    d_ = drives_.map('D');
    set_field(drive, 1, "D");
    set_field(directory, 32, "");
    com_port = 1;
    transfer_size = 32;
    transfer_start_adr = 0x60000;
    set_field(save_filename, 8, "OLDNAME");
    set_field(save_description, 32, "old description");
    set_field(save_remarks, 64, "old remarks");
    data_ = memory_bytes(32 * 1024);
    write_file(d_ / "temppos.xxx", std::string(256, ' ') + data_);
    std::snprintf(temp_file_buf, sizeof temp_file_buf, "%s", "D:temppos.xxx");
  }

  // The image file as it must be written for the current fields.
  std::string expected_image(const std::string& description, const std::string& remarks) {
    return header256(description, "03/07/1996", "  32K", "60000H", remarks) + data_;
  }

  int16_t run_save_step() {
    int16_t result = -1;
    const int status = testing_support::run_program([&] { result = get_file_info_and_save(); });
    EXPECT_EQ(status, 0) << "the save step did not finish with the script";
    return result;
  }

  FakeHost host_;
  ScratchDrives drives_;
  fs::path d_;
  std::string data_;
};

// ---- The parameters screen ----

TEST_F(ReadSave, ParametersScreenShowsRangeAndMovesBetweenItsTwoFields) {
  pos_mem_and_adr_change = 1;  // the accepted allocation stands in for the terminal query
  set_field(directory, 32, "IMAGES");
  Script script(host_);
  int bells = 0;
  script
      .look([&] {
        EXPECT_EQ(row_text(9, 25, 5), "  32K");
        EXPECT_EQ(row_text(9, 67, 6), "60000H");
        EXPECT_EQ(row_text(11, 23, 6), "IMAGES");
        EXPECT_EQ(row_text(11, 68, 1), "1");
        EXPECT_EQ(highlighted_field(), 1);
      })
      .keys({kRight})
      .look([&] {
        EXPECT_EQ(highlighted_field(), 2);
        bells = host_.bells;
      })
      .keys({kUp, kDown})
      .look([&] {
        EXPECT_EQ(highlighted_field(), 2) << "Up and Down keep the field";
        EXPECT_EQ(host_.bells, bells + 2);
      })
      .keys({kLeft})
      .look([&] { EXPECT_EQ(highlighted_field(), 1); })
      .keys({kEnter})
      .look([&] { EXPECT_EQ(highlighted_field(), 2); })
      .keys({kEnter})
      .look([&] { EXPECT_EQ(highlighted_field(), 1); })
      .keys({kEsc});
  EXPECT_EQ(testing_support::run_program([] { process_memory_read(); }), 0);
  EXPECT_TRUE(script.messages().empty()) << "no terminal query while the allocation is in force";
}

TEST_F(ReadSave, LeavingTheParametersScreenPutsDriveAndDirectoryBack) {
  pos_mem_and_adr_change = 1;
  Script script(host_);
  script.type("e").type("NEWDIR").keys({kDown}).look([] {
    EXPECT_EQ(std::string(drive), "E");
    EXPECT_EQ(std::string(directory).substr(0, 7), "NEWDIR ");
  });
  script.keys({kF1});
  EXPECT_EQ(testing_support::run_program([] { process_memory_read(); }), 0);
  EXPECT_EQ(std::string(drive), "D");
  EXPECT_EQ(std::string(directory), std::string(32, ' '));
}

TEST_F(ReadSave, ParametersScreenMarksTheVerifiedReadWhileItsSettingIsOn) {
  pos_mem_and_adr_change = 1;
  for (const char* setting : {"1", "0", ""}) {
    SCOPED_TRACE(setting);
    ::setenv("ZARNXU_VERIFY_READ", setting, 1);
    Script script(host_);
    const std::string mark = std::string(setting) == "1" ? "T180" : "    ";
    script.look([&] { EXPECT_EQ(row_text(14, 57, 4), mark); }).keys({kEsc});
    EXPECT_EQ(testing_support::run_program([] { process_memory_read(); }), 0);
  }
  ::unsetenv("ZARNXU_VERIFY_READ");
}

// ---- The save step ----

TEST_F(ReadSave, SaveStepFieldOrderAndArrowRules) {
  Script script(host_);
  int bells = 0;
  script
      .look([&] {
        EXPECT_EQ(row_text(6, 2, 4), label(36));
        EXPECT_EQ(row_text(25, 74, 4), "RPM5");
        EXPECT_EQ(row_text(13, 2, 4), label(37));
        EXPECT_EQ(row_text(14, 2, 4), label(38));
        EXPECT_EQ(row_text(15, 2, 4), label(40));
        EXPECT_EQ(std::string(save_filename), std::string(8, ' ')) << "every save starts empty";
        EXPECT_EQ(std::string(save_remarks), std::string(64, ' '));
      })
      .keys({kUp})
      .look([] { EXPECT_EQ(highlighted_field(), 5) << "Up from the drive goes to the remarks"; })
      .keys({kUp, kUp})
      .look([] { EXPECT_EQ(highlighted_field(), 3); })
      .keys({kUp})
      .look([] { EXPECT_EQ(highlighted_field(), 2) << "Up from the name goes to the directory"; })
      .keys({kDown, kEnter, kDown, kDown})
      .look([&] {
        EXPECT_EQ(highlighted_field(), 1) << "Down and Enter go on, remarks wrap to drive";
        bells = host_.bells;
      })
      .keys({kLeft})
      .look([] { EXPECT_EQ(highlighted_field(), 2) << "Left toggles drive and directory"; })
      .keys({kDown})
      .look([&] {
        EXPECT_EQ(highlighted_field(), 3);
        bells = host_.bells;
      })
      .keys({kLeft, kRight})
      .look([&] {
        EXPECT_EQ(highlighted_field(), 3) << "Left and Right beep in the name field";
        EXPECT_EQ(host_.bells, bells + 2);
      })
      .type("ABCDEFGH")
      .look([] { EXPECT_EQ(highlighted_field(), 4) << "a full field moves on"; })
      .keys({kEsc})
      .type("y");
  EXPECT_EQ(run_save_step(), 0);
}

struct NameCase {
  const char* keys;  // typed into the name field, with the key that leaves it
  int leave;
  const char* file;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << "name \"" << c.keys << '"';
}

class SavedName : public ReadSave, public ::testing::WithParamInterface<NameCase> {};

TEST_P(SavedName, TheNameIsCutAtItsFirstBlank) {
  const NameCase& c = GetParam();
  Script script(host_);
  script.keys({kDown, kDown}).type(c.keys);
  if (c.leave != 0) script.keys({c.leave});
  script.keys({kF7}).type("y");
  EXPECT_EQ(run_save_step(), 1);
  EXPECT_TRUE(script.messages().empty());
  EXPECT_TRUE(fs::exists(d_ / c.file)) << c.file;
}

INSTANTIATE_TEST_SUITE_P(Names, SavedName,
                         ::testing::Values(NameCase{"AB", kDown, "AB.pos"},
                                           NameCase{"AB CD", 0, "AB.pos"},
                                           NameCase{"ABCDEFGH", 0, "ABCDEFGH.pos"}));

TEST_F(ReadSave, SameDirectoryRenamesTheTemporaryFileWithTheHeaderInFront) {
  host_.date = {1996, 3, 7};
  Script script(host_);
  script.keys({kDown, kDown})
      .look([&] {
        host_.date = {1997, 12, 31};
      })  // the date of the save step's start counts
      .type("SHOP")
      .keys({kEnter})
      .type("ABC")
      .keys({kDown})
      .type("first remark")
      .keys({kF7})
      .look([] {
        EXPECT_EQ(row_text(5, 2, 4), label(41));
        EXPECT_EQ(row_text(25, 74, 4), "RPM6");
      })
      .keys({kRight, kDown});  // "do not write"
  script.look([] { EXPECT_EQ(row_text(6, 2, 4), label(36)); }).keys({kF7, kEnter});
  EXPECT_EQ(run_save_step(), 1);
  EXPECT_TRUE(same_bytes(read_file(d_ / "SHOP.pos"), expected_image("ABC", "first remark")));
  EXPECT_FALSE(fs::exists(d_ / "temppos.xxx"));
  EXPECT_EQ(std::string(save_date), "03/07/1996");
}

// The sub-menu the read returns to says where the image went, without waiting for a key: the
// file that was written, blanks inside its directory and all.
TEST_F(ReadSave, SubMenuSaysWhereTheImageWent) {
  constexpr int kTextSavedAs = 138;
  MenuActions actions = kMenuActions;
  actions.memory_read = [] { get_file_info_and_save(); };
  fs::create_directories(d_ / "MY IMG");
  std::rename((d_ / "temppos.xxx").c_str(), (d_ / "MY IMG" / "temppos.xxx").c_str());
  std::snprintf(temp_file_buf, sizeof temp_file_buf, "%s", "D:\\MY IMG\\temppos.xxx");
  set_field(directory, 32, "\\MY IMG");
  std::string row24, row25;
  Script script(host_);
  script
      .keys({'s', 's'})  // the sub-menu, then its read and save
      .keys({kDown, kDown})
      .type("SHOP")
      .keys({kF7})
      .type("y")
      .until([] { return row_text(25, 74, 4) == "RPM1"; })
      .look([&] {
        row24 = row_text(24);
        row25 = row_text(25);
      });
  EXPECT_EQ(testing_support::run_program([&] { selection_process(actions); }), -1);
  EXPECT_TRUE(fs::exists(d_ / "MY IMG" / "SHOP.pos"));
  const std::string expected = " " + label(kTextSavedAs) + " D:\\MY IMG\\SHOP.pos";
  EXPECT_EQ(row24.substr(0, expected.size() + 1), expected + " ");
  // The host's own path follows the DOS name, or stands on row 25 when the line is too short.
  const std::string host = (d_ / "MY IMG" / "SHOP.pos").string();
  if (expected.size() + host.size() + 3 <= 79)
    EXPECT_EQ(row24.substr(expected.size(), host.size() + 3), " (" + host + ")");
  else
    EXPECT_NE(row25.find(host.substr(host.size() - 20)), std::string::npos) << row25;
}

TEST_F(ReadSave, BlankNameIsRefusedAndNoDotPosFileAppears) {
  Script script(host_);
  script.keys({kF7}).type("y").look([&] {
    EXPECT_EQ(script.messages(), std::vector<std::string>{label(63)});
    EXPECT_EQ(row_text(6, 2, 4), label(36)) << "back in the save step";
  });
  script.keys({kF1}).type("y");
  EXPECT_EQ(run_save_step(), 0);
  EXPECT_FALSE(fs::exists(d_ / ".pos"));
  EXPECT_FALSE(fs::exists(d_ / "temppos.xxx")) << "abandoning deletes the temporary file";
}

TEST_F(ReadSave, AbandonAnsweredNoKeepsEverythingAndYesDeletesTheTemporaryFile) {
  Script script(host_);
  script.keys({kDown, kDown})
      .type("KEEP")
      .keys({kEsc})
      .look([] {
        EXPECT_EQ(row_text(24, 2, 4), label(106));
        EXPECT_EQ(row_text(5, 2, 4), label(97));
        EXPECT_EQ(row_text(6, 2, 4), label(102));
        EXPECT_EQ(attr_at(5, 2), 0x70);
      })
      .keys({kLeft})
      .look([] { EXPECT_EQ(attr_at(5, 2), 7) << "Left moves the highlight to no"; })
      .keys({kEnter})
      .look([&] {
        EXPECT_EQ(row_text(6, 2, 4), label(36));
        EXPECT_EQ(row_text(24, 1, 80), std::string(80, ' '));
        EXPECT_EQ(std::string(save_filename), "KEEP    ");
        EXPECT_TRUE(fs::exists(d_ / "temppos.xxx"));
      })
      .keys({kF1})
      .type("Y");
  EXPECT_EQ(run_save_step(), 0);
  EXPECT_FALSE(fs::exists(d_ / "temppos.xxx"));
}

TEST_F(ReadSave, ExistingImageIsReplacedOnlyAfterYes) {
  write_file(d_ / "ABC.pos", "the old image");
  int bells = 0;
  Script script(host_);
  script.keys({kDown, kDown})
      .type("ABC")
      .keys({kF7})
      .type("y")
      .look([&] {
        EXPECT_EQ(row_text(24, 2, 4), label(45));
        EXPECT_EQ(row_text(5, 2, 4), label(94));
        EXPECT_EQ(row_text(5, 8, 4), label(95));
        EXPECT_EQ(row_text(6, 2, 4), label(96));
        bells = host_.bells;
      })
      .keys({kEsc, key::kCtrlS})
      .look([&] {
        EXPECT_EQ(host_.bells, bells + 2) << "Esc is no answer here, nor Ctrl-S a move";
        EXPECT_EQ(attr_at(5, 2), 0x70);
      })
      .keys({kRight, kEnter})
      .look([&] {
        EXPECT_EQ(read_file(d_ / "ABC.pos"), "the old image");
        EXPECT_TRUE(fs::exists(d_ / "temppos.xxx"));
        EXPECT_EQ(row_text(6, 2, 4), label(36));
      })
      .keys({kF7})
      .type("yY");
  EXPECT_EQ(run_save_step(), 1);
  EXPECT_TRUE(same_bytes(read_file(d_ / "ABC.pos"), expected_image("", "")));
  EXPECT_FALSE(fs::exists(d_ / "temppos.xxx"));
}

TEST_F(ReadSave, AnotherDirectoryOfTheDriveGetsTheFileMoved) {
  fs::create_directory(d_ / "Sub");
  Script script(host_);
  script.keys({kDown}).type("SUB").keys({kDown}).type("MOVED").keys({kF7}).type("y");
  EXPECT_EQ(run_save_step(), 1);
  EXPECT_TRUE(same_bytes(read_file(d_ / "Sub" / "MOVED.pos"), expected_image("", "")));
  EXPECT_FALSE(fs::exists(d_ / "temppos.xxx"));
}

TEST_F(ReadSave, AnotherDriveGetsACopyThatReplacesALongerImage) {
  const fs::path e = drives_.map('E');
  write_file(e / "COPY.pos", std::string(100 * 1024, 'x'));
  Script script(host_);
  script.type("e").keys({kDown}).type("COPY").keys({kF7}).type("yy");
  EXPECT_EQ(run_save_step(), 1);
  EXPECT_TRUE(same_bytes(read_file(e / "COPY.pos"), expected_image("", "")));
  EXPECT_FALSE(fs::exists(d_ / "temppos.xxx"));
  EXPECT_EQ(std::distance(fs::directory_iterator(e), fs::directory_iterator{}), 1)
      << "no scratch copy is left behind";
}

TEST_F(ReadSave, LinkUnderTheCopysScratchNameIsNotFollowed) {
  const fs::path e = drives_.map('E');
  const fs::path victim = drives_.root() / "victim";
  write_file(victim, "not the program's file");
  fs::create_symlink(victim, e / "temppos.cpy");
  Script script(host_);
  script.type("e").keys({kDown}).type("LINKED").keys({kF7}).type("y");
  EXPECT_EQ(run_save_step(), 1);
  EXPECT_TRUE(script.messages().empty());
  EXPECT_EQ(read_file(victim), "not the program's file");
  EXPECT_FALSE(fs::is_symlink(e / "LINKED.pos"));
  EXPECT_TRUE(same_bytes(read_file(e / "LINKED.pos"), expected_image("", "")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(e / "temppos.cpy")));
}

// A read-only image is kept on both ways of placing the file: the overwrite question comes
// first, then the refusal of the placement; the save step stays for another name.
struct ReadOnlyCase {
  const char* name;
  char drive;
  int message;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadOnlyTarget : public ReadSave, public ::testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(ReadOnlyTarget, IsNotReplaced) {
  const ReadOnlyCase& c = GetParam();
  const fs::path dir = c.drive == 'D' ? d_ : drives_.map(c.drive);
  write_file(dir / "KEPT.pos", "the read-only image");
  fs::permissions(dir / "KEPT.pos",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Script script(host_);
  script.type(std::string(1, c.drive))
      .keys({kDown})
      .type("KEPT")
      .keys({kF7})
      .type("y")
      .look([] { EXPECT_EQ(row_text(24, 2, 4), label(45)) << "asked whether to replace it"; })
      .type("y")
      .look([&] {
        EXPECT_EQ(script.messages(), std::vector<std::string>{label(c.message)});
        EXPECT_EQ(row_text(6, 2, 4), label(36)) << "back in the save step";
        EXPECT_EQ(read_file(dir / "KEPT.pos"), "the read-only image");
        EXPECT_TRUE(fs::exists(d_ / "temppos.xxx"));
      })
      .type("OTHER")
      .keys({kF7})
      .type("y");
  EXPECT_EQ(run_save_step(), 1);
  EXPECT_TRUE(same_bytes(read_file(dir / "OTHER.pos"), expected_image("", "")));
}

INSTANTIATE_TEST_SUITE_P(Placements, ReadOnlyTarget,
                         ::testing::Values(ReadOnlyCase{"SameDrive", 'D', 62},
                                           ReadOnlyCase{"CopyToAnotherDrive", 'E', 63}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ReadSave, NameWithASeparatorOrColonIsRefused) {
  fs::create_directory(d_ / "a");
  for (const char* name : {"a/b", "\\deep\\X", "a\\b", "E:X"}) {
    Script script(host_);
    script.keys({kDown, kDown}).type(name).keys({kF7}).type("y").look([&] {
      EXPECT_EQ(script.messages(), std::vector<std::string>{label(63)}) << name;
      EXPECT_EQ(row_text(6, 2, 4), label(36)) << "back in the save step";
    });
    script.keys({kF1}).type("n").keys({kF1}).type("y");
    EXPECT_EQ(run_save_step(), 0);
    EXPECT_TRUE(fs::is_empty(d_ / "a")) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(d_), fs::directory_iterator{}), 1) << name;
    write_file(d_ / "temppos.xxx", std::string(256, ' ') + data_);
  }
}

TEST_F(ReadSave, DirectoryWithInnerBlanksKeepsThem) {
  fs::create_directory(d_ / "My Images");
  fs::rename(d_ / "temppos.xxx", d_ / "My Images" / "temppos.xxx");
  std::snprintf(temp_file_buf, sizeof temp_file_buf, "%s", "D:My Images\\temppos.xxx");
  set_field(directory, 32, "My Images");
  Script script(host_);
  script.keys({kDown, kDown}).type("SHOP").keys({kF7}).type("y");
  EXPECT_EQ(run_save_step(), 1);
  EXPECT_TRUE(script.messages().empty());
  EXPECT_TRUE(same_bytes(read_file(d_ / "My Images" / "SHOP.pos"), expected_image("", "")));
}

TEST_F(ReadSave, VanishedTemporaryFileSaysSo) {
  fs::create_directory(d_ / "GONE");
  write_file(d_ / "GONE" / "LOST.pos", "an image of that name: no question about it");
  fs::rename(d_ / "temppos.xxx", d_ / "GONE" / "temppos.xxx");
  std::snprintf(temp_file_buf, sizeof temp_file_buf, "%s", "D:GONE\\temppos.xxx");
  set_field(directory, 32, "GONE");
  for (const char* what : {"the file", "its directory"}) {
    Script script(host_);
    script.keys({kDown, kDown})
        .type("LOST")
        .look([&] {
          fs::remove(d_ / "GONE" / "temppos.xxx");
          if (std::string(what) == "its directory") fs::remove_all(d_ / "GONE");
        })
        .keys({kF7})
        .type("y")
        .look([&] {
          EXPECT_EQ(script.messages(), std::vector<std::string>{label(kTextTempFileGone)}) << what;
        })
        .keys({kF1})
        .type("y");
    EXPECT_EQ(run_save_step(), 0);
  }
}

// A file error of the save step says why and where on row 25: the host's reason and path, and
// a directory that does not exist has its own message naming it.
TEST_F(ReadSave, FileErrorsGiveTheHostsReasonAndPath) {
  constexpr int kTextCannotPlace = 62;
  fs::create_directory(d_ / "SHOP.pos");  // in the way of the image's name
  write_file(d_ / "SHOP.pos" / "inside", "keeps the directory from being replaced");
  struct Case {
    const char* directory;
    const char* name;
    int message;
    std::string detail;
  } cases[] = {
      {"NOPE", "SHOP", texts::kTextNoSuchDirectory,
       "No such file or directory: " + (d_ / "NOPE").string()},
      {"", "SHOP", kTextCannotPlace, "Is a directory: " + (d_ / "SHOP.pos").string()},
  };
  for (const Case& c : cases) {
    write_file(d_ / "temppos.xxx", std::string(256, ' ') + data_);  // abandoning removes it
    set_field(directory, 32, c.directory);
    Script script(host_);
    script.keys({kDown, kDown})
        .type(c.name)
        .keys({kF7})
        .type("y")
        .look([&] {
          EXPECT_EQ(script.messages(), std::vector<std::string>{label(c.message)}) << c.detail;
          EXPECT_EQ(script.details(), std::vector<std::string>{c.detail});
          EXPECT_EQ(row_text(25, 2, 71), std::string(71, ' ')) << "row 25 is cleared after F8";
        })
        .keys({kF1})
        .type("y");
    EXPECT_EQ(run_save_step(), 0);
  }
}

// Writes beyond `limit` bytes of any file fail (as on a full disk) while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit r = old_;
    r.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  sighandler_t old_handler_;
};

TEST_F(ReadSave, FailedCopyLeavesTheOldImageAndRemovesThePartialCopy) {
  const fs::path e = drives_.map('E');
  write_file(e / "FULL.pos", "the old image");
  Script script(host_);
  std::optional<FileSizeLimit> limit;
  script.type("e")
      .keys({kDown})
      .type("FULL")
      .look([&] { limit.emplace(16 * 1024); })
      .keys({kF7})
      .type("yy")
      .look([&] {
        limit.reset();
        EXPECT_EQ(script.messages(), std::vector<std::string>{label(64)});
        EXPECT_EQ(read_file(e / "FULL.pos"), "the old image");
        EXPECT_EQ(std::distance(fs::directory_iterator(e), fs::directory_iterator{}), 1);
        EXPECT_EQ(read_file(d_ / "temppos.xxx").size(), 256 + data_.size())
            << "the temporary file stays for another try";
      })
      .keys({kF7})
      .type("yy");
  EXPECT_EQ(run_save_step(), 1) << "the second try, with room, succeeds";
  EXPECT_TRUE(same_bytes(read_file(e / "FULL.pos"), expected_image("", "")));
}

TEST_F(ReadSave, DirectoryOnAnotherFileSystemOfTheSameDriveGetsACopy) {
  std::error_code ec;
  const fs::path shm = "/dev/shm";
  struct stat a {
  }, b{};
  if (stat(shm.c_str(), &a) != 0 || stat(d_.c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "needs /dev/shm on another file system than " << d_;
  char tmpl[] = "/dev/shm/zarnxu-ops-XXXXXX";
  const fs::path other = mkdtemp(tmpl);
  fs::create_directory_symlink(other, d_ / "OTHER");
  Script script(host_);
  script.keys({kDown}).type("OTHER").keys({kDown}).type("FAR").keys({kF7}).type("y");
  EXPECT_EQ(run_save_step(), 1);
  EXPECT_TRUE(script.messages().empty());
  EXPECT_TRUE(same_bytes(read_file(other / "FAR.pos"), expected_image("", "")));
  EXPECT_FALSE(fs::exists(d_ / "temppos.xxx"));
  fs::remove_all(other, ec);
}

}  // namespace
