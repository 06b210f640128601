// A file put in place whole: under its name only once every byte is on the disk, never over
// a file it was not asked to replace, and nothing left beside it when it fails.
#include "image/place_image.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class WholeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zarnxu-whole-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string at(const char* name) const { return (dir_ / name).string(); }
  static std::string text_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // Files in the directory: no scratch file is ever left behind.
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir_)) v.push_back(e.path().filename().string());
    return v;
  }
  fs::path dir_;
};

const std::vector<uint8_t> kImage = {'i', 'm', 'a', 'g', 'e'};

// A command's read placed as the command places it: false with the command's words.
bool write_file_whole(const std::string& path, const uint8_t* data, std::size_t n, bool replace,
                      std::string* why, bool* name_taken = nullptr) {
  const platform::Placed placed = image::place_image(image::ImageSource::bytes(data, n),
                                                     {path, image::kCommandScratch, replace});
  if (!placed.ok()) *why = image::place_failure_reason(placed, path);
  if (name_taken != nullptr) *name_taken = placed.step == platform::PlaceStep::kTaken;
  return placed.ok();
}

TEST_F(WholeFile, NewReplacedOrRefusedAsAsked) {
  struct Case {
    const char* name;
    bool exists, replace, ok;
    const char* after;
  };
  for (const Case& c :
       {Case{"new", false, false, true, "image"}, Case{"kept", true, false, false, "old"},
        Case{"replaced", true, true, true, "image"}}) {
    SCOPED_TRACE(c.name);
    const std::string path = at(c.name);
    if (c.exists) put(path, "old");
    std::string why;
    bool taken = true;
    EXPECT_EQ(write_file_whole(path, kImage.data(), kImage.size(), c.replace, &why, &taken), c.ok);
    EXPECT_EQ(text_of(path), c.after);
    // The name was free when the caller looked: a file there now came meanwhile.
    EXPECT_EQ(taken, !c.ok);
    if (!c.ok) {
      EXPECT_NE(why.find("taken meanwhile"), std::string::npos) << why;
    }
  }
  EXPECT_EQ(names().size(), 3u);
}

// A journal stays its owner's; an image is as readable as any new file, whether its scratch
// name is its own or fixed.
TEST_F(WholeFile, OwnerOnlyFilesStayTheirOwners) {
  const mode_t mask = ::umask(022);
  struct Case {
    const char* name;
    const char* scratch;
    bool owner_only;
    mode_t mode;
  };
  for (const Case& c :
       {Case{"journal", "journal.new", true, 0600}, Case{"journal-unique", ".j-XXXXXX", true, 0600},
        Case{"image", "image.new", false, 0644}, Case{"image-unique", ".i-XXXXXX", false, 0644}}) {
    SCOPED_TRACE(c.name);
    platform::PlaceTarget to{at(c.name), c.scratch, true};
    to.owner_only = c.owner_only;
    ASSERT_TRUE(platform::place_bytes(to, kImage.data(), kImage.size()).ok());
    struct stat st {};
    ASSERT_EQ(::stat(at(c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
  }
  ::umask(mask);
  EXPECT_EQ(names().size(), 4u);
}

TEST_F(WholeFile, AMissingDirectoryOrAFileSizeLimitLeavesNothing) {
  std::string why;
  EXPECT_FALSE(write_file_whole(at("no-dir/x.pos"), kImage.data(), kImage.size(), false, &why));
  EXPECT_FALSE(why.empty());

  // A limit below the image's size: the write fails (EFBIG) instead of killing the process.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 2;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = write_file_whole(at("big.pos"), kImage.data(), kImage.size(), false, &why);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_FALSE(ok);
  EXPECT_NE(why.find("too large"), std::string::npos) << why;
  EXPECT_TRUE(names().empty());
}

}  // namespace
