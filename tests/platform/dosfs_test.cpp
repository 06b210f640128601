// DOS drives and files over temporary host directories mapped as drives.
#include "platform/dosfs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace dos = platform::dos;
using dos::Error;

namespace {

// Returns an empty string on failure, which SetUp turns into a fatal assertion. The path is made
// canonical because tests compare it as text with what dos::host_path returns, and a symbolic link
// in the temporary path could make two spellings of one directory.
std::string make_temp_dir() {
  std::string templ = (fs::temp_directory_path() / "zdosfs-XXXXXX").string();
  // mkdtemp writes the random suffix into the string's own buffer, so templ holds the real name
  // afterwards.
  if (::mkdtemp(templ.data()) == nullptr) return {};
  return fs::canonical(templ).string();
}

// Creates or truncates p and fills it with size copies of fill. The stream closes on return, so
// the file has its full size when a test looks at it.
void put_file(const fs::path& p, std::size_t size, char fill = 'x') {
  std::ofstream out(p, std::ios::binary);
  out << std::string(size, fill);
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// DOS form of a host directory below "/": "tmp\zdosfs-ab12"
std::string dos_form(const std::string& host) {
  // Dropping the leading slash leaves neither drive nor root, the form dos::current_directory
  // gives; a caller that needs a full path puts "C:\" in front.
  std::string s = host.substr(1);
  for (char& c : s) {
    if (c == '/') c = '\\';
  }
  return s;
}

// Gives each test two fresh host directories as D: and E:, with a small mixed-case tree on D:.
// Drive settings are picked up by dos::init_drives, so a test that changes a ZARNXU_DRIVE_
// variable, or wants the process's directory as the current one of C:, has to call it again.
class DosFs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before anything can fail, because TearDown returns here even when an assertion below
    // ends SetUp early.
    start_ = fs::current_path();
    // Variables inherited from the environment could map letters such as Q: or R:, which the tests
    // expect to be invalid.
    clear_drive_settings();
    d_ = make_temp_dir();
    e_ = make_temp_dir();
    ASSERT_FALSE(d_.empty());
    ASSERT_FALSE(e_.empty());
    ::setenv("ZARNXU_DRIVE_D", d_.c_str(), 1);
    ::setenv("ZARNXU_DRIVE_e", e_.c_str(), 1);  // either case of the letter
    fs::create_directories(fs::path(d_) / "Images" / "Sub");
    put_file(fs::path(d_) / "Images" / "Photo.POS", 10);
    put_file(fs::path(d_) / "notes.txt", 3);
    dos::init_drives();
  }
  // The process leaves the scratch tree before it is deleted, since some tests make a directory in
  // it current. The final init_drives drops the mappings to the removed directories.
  void TearDown() override {
    fs::current_path(start_);
    fs::remove_all(d_);
    fs::remove_all(e_);
    clear_drive_settings();
    dos::init_drives();
  }
  static void clear_drive_settings() {
    for (char c = 'A'; c <= 'Z'; ++c) {
      // Both spellings of a letter count as a setting, so both are cleared: for 'D' the second is
      // 'D' - 'A' + 'a' = 'd'.
      for (char l : {c, static_cast<char>(c - 'A' + 'a')}) {
        const std::string var = std::string("ZARNXU_DRIVE_") + l;
        ::unsetenv(var.c_str());
      }
    }
  }
  // Drives count from 0 here, so 2 is C: and 3 is D:. The "<failed>" text keeps a refusal apart
  // from the empty string, which means the drive's root.
  std::string cwd_text(int drive) {
    char buf[512];
    if (!dos::current_directory(drive, buf, sizeof buf)) return "<failed>";
    return buf;
  }

  fs::path start_;
  std::string d_, e_;
};

// Covers lookup without regard to case, both kinds of slash, "." and "..", and paths relative to a
// drive. A missing last name is accepted and keeps its typed spelling, as a file about to be
// created needs; a missing or non-directory name before it is refused. Climbing above the root is
// refused even if later names would lead back in, as in "D:\Images\..\..\Images".
TEST_F(DosFs, ResolvesPathsAsDosDoes) {
  fs::create_directories(fs::path(d_) / "data");
  put_file(fs::path(d_) / "DATA", 1);  // a file whose name also fits the directory
  // "DuP.POS" equals none of these exactly, so byte order decides: capitals sort before small
  // letters, giving DUP.POS, Dup.pos, dUP.pos, dup.pos, and DUP.POS is taken.
  for (const char* n : {"dup.pos", "Dup.pos", "DUP.POS", "dUP.pos"}) put_file(fs::path(d_) / n, 1);

  struct Case {
    std::string dos;
    char drive;        // host root the result lies under
    std::string host;  // expected, below that root ("" for the root itself)
    Error error;       // when the path must be refused
  };
  // In "D:\DATA\x.pos" the first name has to be a directory, so "data" is chosen although the
  // plain file "DATA" fits the typed spelling exactly. The 300-character name is longer than a
  // host file name may be.
  const std::vector<Case> cases = {
      {"D:\\IMAGES\\photo.pos", 'D', "/Images/Photo.POS", Error::kNone},
      {"d:/images\\SUB/", 'D', "/Images/Sub", Error::kNone},
      {"D:images\\.\\sub\\..\\Photo.pos", 'D', "/Images/Photo.POS", Error::kNone},
      {"D:\\Images\\NewFile.Pos", 'D', "/Images/NewFile.Pos", Error::kNone},
      {"D:\\", 'D', "", Error::kNone},
      {"D:\\dup.pos", 'D', "/dup.pos", Error::kNone},  // the exact name first
      {"D:\\DuP.POS", 'D', "/DUP.POS", Error::kNone},  // else the first in byte order
      {"D:\\DATA\\x.pos", 'D', "/data/x.pos", Error::kNone},
      {"e:\\X.pos", 'E', "/X.pos", Error::kNone},
      {"D:\\notes.txt\\x", 'D', "", Error::kPathNotFound},
      {"D:\\Missing\\x.pos", 'D', "", Error::kPathNotFound},
      {"D:\\..", 'D', "", Error::kPathNotFound},
      {"D:..\\x", 'D', "", Error::kPathNotFound},
      {"D:\\Images\\..\\..\\Images", 'D', "", Error::kPathNotFound},
      {"Q:\\x.pos", 'D', "", Error::kInvalidDrive},
      {"D:\\" + std::string(300, 'y'), 'D', "", Error::kPathTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dos.substr(0, 60));
    const std::string got = dos::host_path(c.dos);
    // The last error is examined only after a refusal; for those rows the drive and host columns
    // play no part.
    if (c.error == Error::kNone) {
      EXPECT_EQ(got, (c.drive == 'D' ? d_ : e_) + c.host);
    } else {
      EXPECT_EQ(got, "");
      EXPECT_EQ(dos::last_error(), c.error);
    }
  }
}

// Each name has 250 characters, below the host's limit for a single name, so only the length of
// the whole path can cause the refusal.
TEST_F(DosFs, PathBeyondTheHostLimitIsRefusedNotCut) {
  // Existing directories whose host path only just fits; one more name does not.
  const std::string level(250, 'L');
  std::string dos_path = "D:";
  int dir = ::open(d_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  std::size_t host_len = d_.size();
  // The 1 is the slash before each name. With an 18-character root and a PATH_MAX of 4096, sixteen
  // levels give 18 + 16 * 251 = 4034; a seventeenth would give 4285, so the loop stops there.
  while (host_len + 1 + level.size() < PATH_MAX) {
    ASSERT_EQ(::mkdirat(dir, level.c_str(), 0755), 0);
    // The child is opened relative to its parent before the parent is closed, so a single
    // descriptor carries the walk down.
    const int next = ::openat(dir, level.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(dir);
    ASSERT_GE(next, 0);
    dir = next;
    dos_path += "\\" + level;
    host_len += 1 + level.size();
  }
  ::close(dir);
  EXPECT_EQ(dos::host_path(dos_path).size(), host_len);
  EXPECT_EQ(dos::host_path(dos_path + "\\" + std::string(250, 'f')), "");
  EXPECT_EQ(dos::last_error(), Error::kPathTooLong);
  // Creating has to fail with the same error as resolving; a shortened path would put a file under
  // a name nobody asked for.
  EXPECT_EQ(dos::create(dos_path + "\\" + std::string(250, 'f')), -1);
  EXPECT_EQ(dos::last_error(), Error::kPathTooLong);
}

TEST_F(DosFs, DriveCIsTheHostRootWithTheStartDirectoryAsCurrent) {
  // The directory is changed before init_drives runs, because that call takes the current
  // directory of C: from the process.
  fs::current_path(fs::path(d_) / "Images");
  dos::init_drives();
  EXPECT_EQ(dos::current_disk(), 2);
  EXPECT_EQ(cwd_text(2), dos_form(d_) + "\\Images");
  EXPECT_EQ(cwd_text(3), "");  // a mapped drive starts at its root
  EXPECT_EQ(dos::host_path("photo.pos"), d_ + "/Images/Photo.POS");
  EXPECT_EQ(dos::host_path("C:Sub"), d_ + "/Images/Sub");
  // With no setting of its own C: starts at the host's "/", and the lookup without regard to case
  // finds "/etc" for "ETC".
  EXPECT_EQ(dos::host_path("C:\\ETC"), "/etc");
  // 0 and 25 are A: and Z:, which have no mapping; 4 is E:, which SetUp mapped.
  EXPECT_FALSE(dos::drive_valid(0));
  EXPECT_FALSE(dos::drive_valid(25));
  EXPECT_TRUE(dos::drive_valid(4));

  // Moving C: puts its current directory at the new root.
  ::setenv("ZARNXU_DRIVE_C", e_.c_str(), 1);
  dos::init_drives();
  // The process still stands in Images under d_, which is not below the new root e_, so there is
  // no position on C: to carry over.
  EXPECT_EQ(cwd_text(2), "");
  EXPECT_EQ(dos::host_path("x.pos"), e_ + "/x.pos");
}

TEST_F(DosFs, CurrentDirectoryRefusesWhatItCannotGiveWhole) {
  fs::current_path(fs::path(d_) / "Images" / "Sub");
  dos::init_drives();
  const std::string expected = dos_form(d_) + "\\Images\\Sub";
  // One byte more than the text, for the terminating zero: the smallest buffer that is accepted.
  // The buffer below lacks just that byte and is refused instead of receiving a cut path.
  std::vector<char> exact(expected.size() + 1);
  EXPECT_TRUE(dos::current_directory(2, exact.data(), exact.size()));
  EXPECT_EQ(std::string(exact.data()), expected);
  std::vector<char> short_buf(expected.size());
  EXPECT_FALSE(dos::current_directory(2, short_buf.data(), short_buf.size()));
  EXPECT_EQ(dos::last_error(), Error::kPathTooLong);
  char buf[16];
  EXPECT_FALSE(dos::current_directory(16, buf, sizeof buf));  // Q:
  EXPECT_EQ(dos::last_error(), Error::kInvalidDrive);

  // The process steps out before the directory is removed, but init_drives is not called again, so
  // C: still has Images\Sub as its current directory. Asking for it then reports that the path is
  // gone.
  fs::current_path(d_);
  fs::remove(fs::path(d_) / "Images" / "Sub");
  EXPECT_EQ(cwd_text(2), "<failed>");
  EXPECT_EQ(dos::last_error(), Error::kPathNotFound);
}

TEST_F(DosFs, CreateWriteSeekRead) {
  // A mask of 027 takes write from the group and everything from others, so a file created with
  // 0666 ends up as 0640. The mask belongs to the whole process and is put back right after the
  // call.
  const mode_t old_mask = ::umask(027);
  const int h = dos::create("D:\\images\\MixedCase.Pos");
  ::umask(old_mask);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(fs::exists(fs::path(d_) / "Images" / "MixedCase.Pos"));
  struct stat st {};
  ASSERT_EQ(::stat((d_ + "/Images/MixedCase.Pos").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  std::string data(1000, '\0');
  // Multiplying by the odd number 7 runs through all 256 byte values before repeating, so data
  // read from a slightly wrong offset would not compare equal.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  EXPECT_EQ(dos::write(h, data.data(), data.size()), 1000);
  // The last argument is the origin: 0 the start, 1 the current position, 2 the end. Each result
  // is the new offset from the start, so -4 from position 10 gives 6.
  EXPECT_EQ(dos::seek(h, 0, 2), 1000);
  EXPECT_EQ(dos::seek(h, 10, 0), 10);
  EXPECT_EQ(dos::seek(h, -4, 1), 6);
  char back[2000];
  // From offset 6 of 1000 bytes 994 remain, although 2000 were asked for. The next read returns 0,
  // which marks the end and is distinct from the -1 of an error.
  EXPECT_EQ(dos::read(h, back, sizeof back), 994);  // short only at the end
  EXPECT_EQ(std::string(back, 994), data.substr(6));
  EXPECT_EQ(dos::read(h, back, sizeof back), 0);
  EXPECT_EQ(dos::seek(h, -1, 0), -1);
  EXPECT_EQ(dos::last_error(), Error::kInvalidFunction);
  EXPECT_EQ(dos::seek(h, 0, 3), -1);
  EXPECT_TRUE(dos::flush(h));
  EXPECT_TRUE(dos::close(h));
  // A closed handle is refused by a second close and by a read, both with kInvalidHandle.
  EXPECT_FALSE(dos::close(h));
  EXPECT_EQ(dos::last_error(), Error::kInvalidHandle);
  EXPECT_EQ(dos::read(h, back, 1), -1);
  EXPECT_EQ(dos::last_error(), Error::kInvalidHandle);

  // Create on an existing name in another case truncates that file, making no second one.
  const int t = dos::create("D:\\IMAGES\\mixedcase.pos");
  ASSERT_GE(t, 0);
  EXPECT_TRUE(dos::close(t));
  EXPECT_EQ(fs::file_size(fs::path(d_) / "Images" / "MixedCase.Pos"), 0u);
  EXPECT_FALSE(fs::exists(fs::path(d_) / "Images" / "mixedcase.pos"));
}

TEST_F(DosFs, CreateNewNeverReusesOrFollowsAnEntry) {
  const fs::path images = fs::path(d_) / "Images";
  put_file(images / "target", 3, 't');
  fs::create_symlink(images / "target", images / "link");
  fs::create_symlink(images / "nowhere", images / "dangling");
  // Three ways a name can be taken: a link to a file, a link to nothing, and a file spelled in
  // another case. Each one must count as existing.
  for (const char* name : {"D:\\Images\\link", "D:\\Images\\dangling", "D:\\Images\\PHOTO.POS"}) {
    EXPECT_EQ(dos::create_new(name), -1) << name;
    EXPECT_EQ(dos::last_error(), Error::kFileExists) << name;
  }
  // Had a link been followed, the target would have been truncated or "nowhere" would have come
  // into being.
  EXPECT_EQ(fs::file_size(images / "target"), 3u);
  EXPECT_FALSE(fs::exists(images / "nowhere"));
  const int h = dos::create_new("D:\\Images\\fresh");
  ASSERT_GE(h, 0);
  EXPECT_TRUE(dos::close(h));
  // symlink_status looks at the entry itself, so a link to a regular file would not pass here.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(images / "fresh")));
}

TEST_F(DosFs, OpenHonoursItsModeAndNeverCreates) {
  const int r = dos::open("D:\\Images\\PHOTO.POS", dos::kRead);
  ASSERT_GE(r, 0);
  char buf[4];
  EXPECT_EQ(dos::read(r, buf, sizeof buf), 4);
  EXPECT_EQ(dos::write(r, "ab", 2), -1);
  EXPECT_EQ(dos::last_error(), Error::kAccessDenied);
  EXPECT_TRUE(dos::close(r));

  // Opening for writing does not truncate: two bytes written at the start of the ten x's leave the
  // other eight in place.
  const int w = dos::open("D:\\Images\\Photo.pos", dos::kWrite);
  ASSERT_GE(w, 0);
  EXPECT_EQ(dos::write(w, "AB", 2), 2);
  EXPECT_EQ(dos::read(w, buf, 1), -1);
  EXPECT_TRUE(dos::close(w));
  EXPECT_EQ(slurp(fs::path(d_) / "Images" / "Photo.POS"), "ABxxxxxxxx");

  struct Refusal {
    const char* path;
    Error error;
  };
  // A missing file and a missing directory on the way to it give different errors, and a directory
  // cannot be opened as a file.
  for (const Refusal& c :
       {Refusal{"D:\\Images\\none.pos", Error::kFileNotFound},
        Refusal{"D:\\Nowhere\\none.pos", Error::kPathNotFound},
        Refusal{"D:\\Images", Error::kAccessDenied}, Refusal{"R:\\x", Error::kInvalidDrive}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(dos::open(c.path, dos::kRead), -1);
    EXPECT_EQ(dos::last_error(), c.error);
  }
  EXPECT_FALSE(fs::exists(fs::path(d_) / "Images" / "none.pos"));
  EXPECT_EQ(dos::create("D:\\Nowhere\\new.pos"), -1);
  EXPECT_EQ(dos::last_error(), Error::kPathNotFound);
  EXPECT_EQ(dos::create("D:\\Images\\Sub"), -1);
  EXPECT_EQ(dos::last_error(), Error::kAccessDenied);
}

TEST_F(DosFs, HandleTableRunsOutAndRecovers) {
  std::vector<int> handles;
  for (;;) {
    const int h = dos::open("D:\\notes.txt", dos::kRead);
    if (h < 0) break;
    handles.push_back(h);
    // Ends the test if the handles do not run out, instead of looping on.
    ASSERT_LT(handles.size(), 100u);
  }
  EXPECT_EQ(dos::last_error(), Error::kTooManyOpenFiles);
  EXPECT_GE(handles.size(), 8u);
  std::set<int> distinct(handles.begin(), handles.end());
  EXPECT_EQ(distinct.size(), handles.size());
  // Giving back a single handle has to be enough for the next open to succeed.
  EXPECT_TRUE(dos::close(handles.back()));
  handles.pop_back();
  const int again = dos::open("D:\\notes.txt", dos::kRead);
  EXPECT_GE(again, 0);
  handles.push_back(again);
  for (int h : handles) EXPECT_TRUE(dos::close(h));
}

// Runs in a child: writes past a 1000-byte file size limit, which the host refuses the
// way a full disk does, and reports what the writes said.
[[noreturn]] void write_past_the_limit(const char* path) {
  // Exceeding the size limit raises SIGXFSZ, which by default ends the process; ignored, it lets
  // the write return an error.
  std::signal(SIGXFSZ, SIG_IGN);
  // Soft and hard limit together. Lowering the hard one cannot be undone by an ordinary process,
  // one more reason to do this in a child.
  rlimit lim{1000, 1000};
  ::setrlimit(RLIMIT_FSIZE, &lim);
  const int h = dos::create(path);
  const std::string data(1500, 'q');
  // Of 1500 bytes 1000 fit, so the count is short yet positive and the error is set all the same.
  // The second write starts at the limit and stores nothing. The errors are saved at once, before
  // another call can change them.
  const long first = dos::write(h, data.data(), data.size());
  const int e1 = static_cast<int>(dos::last_error());
  const long second = dos::write(h, data.data(), 10);
  const int e2 = static_cast<int>(dos::last_error());
  // Written to stderr because that is the stream a death test matches its pattern against.
  std::fprintf(stderr, "first=%ld e1=%d second=%ld e2=%d\n", first, e1, second, e2);
  std::exit(0);
}

TEST_F(DosFs, FullDiskKeepsWhatFittedAndSaysSo) {
  // The limit and the ignored signal end with the child, while the file stays on disk for the size
  // check below.
  EXPECT_EXIT(write_past_the_limit("D:\\full.pos"), ::testing::ExitedWithCode(0),
              "first=1000 e1=112 second=0 e2=112");
  EXPECT_EQ(fs::file_size(fs::path(d_) / "full.pos"), 1000u);
}

TEST_F(DosFs, RenameReplacesInPlaceAndStaysOnItsDrive) {
  // The fill letters tell the two files apart afterwards: 'n' for the new content, 'o' for the
  // content it replaces.
  put_file(fs::path(d_) / "temppos.xxx", 5, 'n');
  put_file(fs::path(d_) / "OLD.POS", 3, 'o');
  struct stat before {};
  ASSERT_EQ(::stat((d_ + "/temppos.xxx").c_str(), &before), 0);

  // The target goes through Images and back, so it resolves to the root of D:, where "old.pos"
  // finds OLD.POS. The existing spelling is kept and no second entry appears.
  EXPECT_TRUE(dos::rename("D:\\temppos.xxx", "D:\\Images\\..\\old.pos"));
  struct stat after {};
  ASSERT_EQ(::stat((d_ + "/OLD.POS").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // the same file took the name in one step
  EXPECT_EQ(slurp(fs::path(d_) / "OLD.POS"), "nnnnn");
  EXPECT_FALSE(fs::exists(fs::path(d_) / "temppos.xxx"));
  EXPECT_FALSE(fs::exists(fs::path(d_) / "old.pos"));

  EXPECT_TRUE(dos::rename("D:OLD.POS", "D:\\images\\sub\\Moved.pos"));
  EXPECT_EQ(slurp(fs::path(d_) / "Images" / "Sub" / "Moved.pos"), "nnnnn");
  // The directory that took the name is put on disk; one that is not there cannot be.
  EXPECT_TRUE(dos::flush_directory_of("D:\\images\\sub\\Moved.pos"));
  // Only the directory part matters: x.pos does not exist, but the root that would hold it does.
  EXPECT_TRUE(dos::flush_directory_of("D:\\x.pos"));
  EXPECT_FALSE(dos::flush_directory_of("D:\\Nowhere\\x.pos"));
  EXPECT_EQ(dos::last_error(), Error::kPathNotFound);

  struct Refusal {
    const char* from;
    const char* to;
    Error error;
  };
  // Another drive letter, a missing source and a missing target directory each have their own
  // error, and the source file must survive the refusals.
  for (const Refusal& c : {
           Refusal{"D:\\Images\\Sub\\Moved.pos", "E:\\Moved.pos", Error::kNotSameDevice},
           Refusal{"D:\\absent.pos", "D:\\x.pos", Error::kFileNotFound},
           Refusal{"D:\\Images\\Sub\\Moved.pos", "D:\\Nowhere\\x.pos", Error::kPathNotFound},
       }) {
    SCOPED_TRACE(c.from);
    EXPECT_FALSE(dos::rename(c.from, c.to));
    EXPECT_EQ(dos::last_error(), c.error);
  }
  EXPECT_TRUE(fs::exists(fs::path(d_) / "Images" / "Sub" / "Moved.pos"));
}

TEST_F(DosFs, RenameAcrossHostFileSystemsIsNotSameDevice) {
  const std::string other = "/dev/shm";
  struct stat a {
  }, b{};
  // Needs /dev/shm to exist and to have another device number than the scratch directory;
  // otherwise the rename would not cross file systems.
  if (::stat(other.c_str(), &b) != 0 || ::stat(d_.c_str(), &a) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "no second file system to move to";
  }
  put_file(fs::path(d_) / "t.pos", 4);
  // Both names are on C:, so comparing drive letters cannot catch this move; the refusal has to
  // come from the file systems behind them. The process id keeps the name apart from those of
  // other test runs.
  const std::string target = "C:\\dev\\shm\\zdosfs-" + std::to_string(::getpid()) + ".pos";
  EXPECT_FALSE(dos::rename("C:\\" + dos_form(d_) + "\\t.pos", target));
  EXPECT_EQ(dos::last_error(), Error::kNotSameDevice);
  EXPECT_TRUE(fs::exists(fs::path(d_) / "t.pos"));
  EXPECT_FALSE(fs::exists(dos::host_path(target)));
}

TEST_F(DosFs, RemoveAndExists) {
  EXPECT_TRUE(dos::exists("D:\\images\\photo.POS"));
  EXPECT_FALSE(dos::exists("D:\\Images"));  // a directory is no file
  EXPECT_FALSE(dos::exists("D:\\Images\\none.pos"));

  EXPECT_TRUE(dos::remove("d:\\NOTES.TXT"));
  EXPECT_FALSE(fs::exists(fs::path(d_) / "notes.txt"));
  struct Refusal {
    const char* path;
    Error error;
  };
  // A directory is refused with kAccessDenied and stays in place, matching dos::exists above,
  // which does not count it as a file.
  for (const Refusal& c :
       {Refusal{"D:\\notes.txt", Error::kFileNotFound},
        Refusal{"D:\\Nowhere\\x", Error::kPathNotFound},
        Refusal{"D:\\Images\\Sub", Error::kAccessDenied}, Refusal{"Z:\\x", Error::kInvalidDrive}}) {
    SCOPED_TRACE(c.path);
    EXPECT_FALSE(dos::remove(c.path));
    EXPECT_EQ(dos::last_error(), c.error);
  }
  EXPECT_TRUE(fs::is_directory(fs::path(d_) / "Images" / "Sub"));
}

// The extension starts at the last dot, so "my.old.pos" matches "*.pos". A lone "*" asks for an
// empty extension, while "*.*" also takes names without one. A "?" may stand for nothing at the
// end of a part, so "A?.POS" matches "A.POS"; in "A?C" it uses up the C of "AC" and leaves nothing
// for the pattern's own C.
TEST(DosNames, WildcardsMatchNameAndExtensionApart) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.pos", "IMAGE.POS", true},
      {"*.POS", "a.pos", true},
      {"*.pos", "a.posx", false},
      {"*.pos", "a.po", false},
      {"*.pos", "noext", false},
      {"*.pos", "my.old.pos", true},
      {"*", "noext", true},
      {"*", "a.pos", false},
      {"*.*", "noext", true},
      {"*.*", "a.b", true},
      {"A?.POS", "A.POS", true},
      {"A?.POS", "AB.pos", true},
      {"A?.POS", "ABC.POS", false},
      {"?B.*", "AB.TXT", true},
      {"A?C.pos", "AC.pos", false},
      {"IMAGE.POS", "image.pos", true},
      {"IMAGE.POS", "IMAGES.POS", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos::name_matches(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
  }
}

TEST_F(DosFs, FindListsOrdinaryMatchingFilesWithTheirSizes) {
  const fs::path scan = fs::path(d_) / "Scan";
  // A directory whose name fits the pattern, which the search must pass over, as it must the name
  // starting with a dot.
  fs::create_directories(scan / "sub.pos");
  put_file(scan / "a.pos", 40000);
  put_file(scan / "B.POS", 7);
  put_file(scan / ".hidden.pos", 9);
  put_file(scan / "c.posx", 9);
  put_file(scan / "e.txt", 9);
  // The link is listed like a file, with the 40000 bytes of its target as its size.
  fs::create_symlink("a.pos", scan / "link.pos");

  // Matches are expected in the order the host lists the directory, without sorting, so the
  // expected order is taken from the host as well.
  std::vector<std::string> host_order;
  for (const auto& ent : fs::directory_iterator(scan)) {
    const std::string n = ent.path().filename().string();
    if (n == "a.pos" || n == "B.POS" || n == "link.pos") host_order.push_back(n);
  }
  const std::map<std::string, uint64_t> sizes = {
      {"a.pos", 40000}, {"B.POS", 7}, {"link.pos", 40000}};

  for (const char* pattern : {"D:\\SCAN\\*.POS", "D:scan/*.pos"}) {
    SCOPED_TRACE(pattern);
    std::vector<std::string> found;
    dos::FindRecord rec{};
    // The usual search loop: find_first gives the first match and find_next each later one, until
    // false with kNoMoreFiles marks the end.
    for (bool ok = dos::find_first(pattern, &rec); ok; ok = dos::find_next(&rec)) {
      found.emplace_back(rec.name);
      EXPECT_EQ(rec.size, sizes.at(rec.name)) << rec.name;
    }
    EXPECT_EQ(dos::last_error(), Error::kNoMoreFiles);
    EXPECT_EQ(found, host_order);
    EXPECT_FALSE(dos::find_next(&rec));  // an ended search stays ended
  }

  struct Refusal {
    const char* pattern;
    Error error;
  };
  // A directory that exists but holds no match gives kNoMoreFiles; a missing directory, or a file
  // standing where one is needed, gives kPathNotFound.
  for (const Refusal& c : {Refusal{"D:\\Scan\\*.zzz", Error::kNoMoreFiles},
                           Refusal{"D:\\Nowhere\\*.pos", Error::kPathNotFound},
                           Refusal{"D:\\Scan\\a.pos\\*.pos", Error::kPathNotFound},
                           Refusal{"K:\\*.pos", Error::kInvalidDrive}}) {
    SCOPED_TRACE(c.pattern);
    dos::FindRecord rec{};
    EXPECT_FALSE(dos::find_first(c.pattern, &rec));
    EXPECT_EQ(dos::last_error(), c.error);
  }
}

TEST_F(DosFs, SearchesLeftOpenAreReclaimedWithoutCrossingOver) {
  put_file(fs::path(d_) / "Images" / "Second.pos", 1);
  dos::FindRecord first{};
  // Kept open on purpose: being the oldest search, it is the one given up when the forty below
  // need room.
  ASSERT_TRUE(dos::find_first("D:\\Images\\*.pos", &first));

  dos::FindRecord early{};
  ASSERT_TRUE(dos::find_first("D:\\Images\\*.pos", &early));
  dos::find_close(&early);
  // A closed search must not continue, even though its directory still has a second match.
  EXPECT_FALSE(dos::find_next(&early));

  // Far more searches than can be open at once, none of them closed.
  std::vector<dos::FindRecord> left(40);
  for (auto& rec : left) ASSERT_TRUE(dos::find_first("D:\\Images\\*.pos", &rec));
  // The oldest was reclaimed: it ends instead of continuing another one's listing.
  EXPECT_FALSE(dos::find_next(&first));
  EXPECT_EQ(dos::last_error(), Error::kNoMoreFiles);
  const std::string one = left.back().name;
  ASSERT_TRUE(dos::find_next(&left.back()));
  // The host decides which of the two files comes first, so the names are compared as a set: the
  // newest search must have returned both, each once.
  EXPECT_EQ(std::set<std::string>({one, left.back().name}),
            std::set<std::string>({"Photo.POS", "Second.pos"}));
}

TEST(DosFreeSpace, SaturatesInsteadOfWrapping) {
  struct Case {
    uint64_t blocks, size;
    uint32_t bytes;
  };
  // The result has 32 bits, so the largest exact case is 1048575 * 4096 = 4294963200, or
  // 0xFFFFF000. One more block makes 2 to the power 32 and yields the maximum. In the last row the
  // product is 2 to the power 80, whose low 64 bits are all zero, so testing the product after
  // multiplying would miss it.
  const Case cases[] = {
      {0, 4096, 0},
      {1, 4096, 4096},
      {1048575, 4096, 0xFFFFF000u},
      {1048576, 4096, 0xFFFFFFFFu},           // exactly 4 GiB would wrap to 0
      {1048577, 4096, 0xFFFFFFFFu},           // just above wraps to a tiny number
      {1ull << 40, 1ull << 40, 0xFFFFFFFFu},  // even the 64-bit product overflows
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos::saturated_bytes(c.blocks, c.size), c.bytes) << c.blocks << " x " << c.size;
  }
}

TEST_F(DosFs, FreeSpaceOfADrive) {
  struct statvfs v {};
  ASSERT_EQ(::statvfs(d_.c_str(), &v), 0);
  // The expected value uses the blocks open to ordinary users and the fragment size those blocks
  // are counted in, with the same cap at 32 bits.
  const uint32_t expected = dos::saturated_bytes(v.f_bavail, v.f_frsize);
  // Drives count from 1 here, with 0 for the current one, so D: is 4, while current_directory and
  // drive_valid use 3 for it.
  const uint32_t got = dos::free_space(4);  // D:
  // Others may write to the same file system meanwhile.
  EXPECT_NEAR(static_cast<double>(got), static_cast<double>(expected), 256.0 * 1024 * 1024);
  EXPECT_GT(got, 0u);
  EXPECT_GT(dos::free_space(5), 0u);  // E:
  EXPECT_GT(dos::free_space(3), 0u);  // C:
  EXPECT_NEAR(static_cast<double>(dos::free_space(0)), static_cast<double>(dos::free_space(3)),
              256.0 * 1024 * 1024);  // 0 is the current drive
  EXPECT_NEAR(static_cast<double>(dos::free_space_at("D:\\Images")), static_cast<double>(expected),
              256.0 * 1024 * 1024);
  // Numbers outside the alphabet (-1, 27, 1000) and letters without a mapping (1 is A:, 17 is Q:)
  // all give 0, the same value a full drive would give.
  for (int invalid : {-1, 1, 17, 27, 1000}) EXPECT_EQ(dos::free_space(invalid), 0u) << invalid;
  EXPECT_EQ(dos::free_space_at("D:\\Nowhere"), 0u);
}

}  // namespace
