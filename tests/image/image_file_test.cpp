// The image file header: what is written, and how both header layouts are recognised.
#include "image/image_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "state/program_state.h"

namespace {

// These tests pin the image file header from both ends: the builders must put each field at its
// exact byte, and the length check, the parser and the file reader must get the same fields back.
// Byte positions 45 and 46 run through all of it, because where the size's K stands tells a
// 256-byte header from a 128-byte one. The header tests work in memory first, then on real files
// behind a mapped drive, where the file position after reading shows where the data begins. The
// rest checks the small text helpers for sizes, addresses and paths.
std::string field(const uint8_t* h, std::size_t at, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(h) + at, n);
}

std::string blanks(std::size_t n) {
  return std::string(n, ' ');
}

// The fields lie back to back: 32 bytes of description, 10 of date, 5 of size, a 0xFF marker at
// 47, 6 of address and 64 of remarks. That ends at byte 117, so the filler starts at 118.
TEST(PosHeader, WrittenBytesOfA512KImage) {
  // The header is built from global state, so the reset comes first and the fields are set after
  // it; values left by another test would otherwise show up in the bytes.
  reset_program_state();
  std::snprintf(save_description, sizeof save_description, "%-32s", "ABC");
  std::snprintf(save_remarks, sizeof save_remarks, "%-64s", "");
  std::strcpy(save_date, "03/07/1996");
  transfer_size = 512;
  transfer_start_adr = 0x60000;

  uint8_t h[kPosHeaderLen];
  ASSERT_TRUE(build_pos_header_from_state(h));
  EXPECT_EQ(field(h, 0, 32), "ABC" + blanks(29));
  EXPECT_EQ(field(h, 32, 10), "03/07/1996");
  // The size is right-aligned in five places, which keeps its K at byte 46 for 512 as for 1024.
  EXPECT_EQ(field(h, 42, 5), " 512K");
  EXPECT_EQ(h[47], 0xFF);
  EXPECT_EQ(field(h, 48, 6), "60000H");
  EXPECT_EQ(field(h, 54, 64), blanks(64));
  for (int i = 118; i <= 254; ++i) EXPECT_EQ(h[i], 0xFF) << "byte " << i;
  // The filler stops one byte early: the last byte is a blank, not 0xFF.
  EXPECT_EQ(h[255], ' ');
  EXPECT_EQ(pos_header_length(h), kPosHeaderLen);
}

// Four digits leave no leading blank, so this is the widest size the field takes. Byte 45 must
// still be a digit, since a K there would make the header read as the 128-byte layout.
TEST(PosHeader, SizeOf1024KFillsTheField) {
  uint8_t h[kPosHeaderLen];
  ASSERT_TRUE(build_pos_header(h, "", "01/02/2003", 1024, 0x80000, ""));
  EXPECT_EQ(field(h, 42, 5), "1024K");
  EXPECT_EQ(h[45], '4');
  EXPECT_EQ(h[46], 'K');
  EXPECT_EQ(pos_header_length(h), kPosHeaderLen);
  PosHeaderInfo info;
  parse_pos_header(h, kPosHeaderLen, &info);
  EXPECT_STREQ(info.size, "1024K");
  EXPECT_EQ(size_text_kb(info.size), 1024);
}

TEST(PosHeader, AFieldTooLongForItsPlaceIsRefused) {
  uint8_t h[kPosHeaderLen];
  // Eleven characters of date would push every later field out of its place.
  EXPECT_FALSE(build_pos_header(h, "", "03/07/19960", 512, 0x60000, ""));
  // The buffer was never initialised, so these blanks come from the refused call: it leaves no
  // half-built header behind.
  EXPECT_EQ(field(h, 0, kPosHeaderLen), blanks(kPosHeaderLen));
}

// A 128-byte header of the older layout: size "512K" ending at byte 45, no marker.
std::vector<uint8_t> old_header() {
  // The parts add up to 32 + 10 + 4 + 6 + 64 + 12 = 128. With only four bytes of size, the address
  // starts at byte 46, where the current layout has its K.
  std::string s = "OLD DESCRIPTION" + blanks(17) + "12/31/1995" + "512K" + "70000H" +
                  "old remarks" + blanks(53) + blanks(12);
  // Iterators do not convert to uint8_t, so the braces pick the vector's range constructor, not a
  // list of two elements.
  return {s.begin(), s.end()};
}

struct Layout {
  const char* name;
  uint8_t at45, at46;
  int16_t length;
};

class Recognition : public ::testing::TestWithParam<Layout> {};

// Everything but the two deciding bytes is blank, so nothing else can sway the result. Only a K at
// 46 without one at 45 gives 256; a K at 45 wins over one at 46, and no K at all also gives 128,
// so a length of 128 does not prove that the bytes are a header.
TEST_P(Recognition, KPositionDecidesTheLayout) {
  uint8_t h[kPosHeaderLen];
  std::memset(h, ' ', sizeof h);
  h[45] = GetParam().at45;
  h[46] = GetParam().at46;
  EXPECT_EQ(pos_header_length(h), GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(PosHeader, Recognition,
                         ::testing::Values(Layout{"Current", '2', 'K', 256},
                                           Layout{"Older", 'K', 'H', 128},
                                           Layout{"KAtBoth", 'K', 'K', 128},
                                           Layout{"KAtNeither", '2', '6', 128}),
                         [](const auto& p) { return std::string(p.param.name); });

// The parser hides the difference in width: the four characters "512K" come back as " 512K", so
// callers can treat the size text of both layouts alike. Description and remarks keep their
// trailing blanks.
TEST(PosHeader, OlderLayoutReadsLikeTheCurrentOne) {
  std::vector<uint8_t> h = old_header();
  ASSERT_EQ(h.size(), 128u);
  ASSERT_EQ(pos_header_length(h.data()), kOldPosHeaderLen);
  PosHeaderInfo info;
  parse_pos_header(h.data(), kOldPosHeaderLen, &info);
  EXPECT_STREQ(info.size, " 512K");
  EXPECT_STREQ(info.start_adr, "70000H");
  EXPECT_STREQ(info.date, "12/31/1995");
  EXPECT_EQ(std::string(info.description), "OLD DESCRIPTION" + blanks(17));
  EXPECT_EQ(std::string(info.remarks), "old remarks" + blanks(53));
  EXPECT_EQ(address_text_value(info.start_adr), 0x70000);
}

// Files on a drive D: mapped to a temporary directory.
class PosFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number in the name keeps test programs running at the same time out of each
    // other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("posfile_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ::setenv("ZARNXU_DRIVE_D", dir_.c_str(), 1);
    // The drives are set up again only after the variable is in place, and once more in TearDown
    // after it is gone, so that later tests do not inherit this D:.
    platform::dos::init_drives();
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    ::unsetenv("ZARNXU_DRIVE_D");
    platform::dos::init_drives();
  }
  void write(const char* name, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes are on disk before a test opens the file.
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // read_pos_header on D:\name; the file position afterwards, or -1 when refused.
  long long read_header(const char* name, PosHeaderInfo* info) {
    const int h = platform::dos::open(std::string("D:\\") + name, platform::dos::kRead);
    EXPECT_GE(h, 0);
    uint8_t buf[kPosHeaderLen];
    const int16_t ok = read_pos_header(h, buf, info);
    // Seeking by 0 from the current position moves nothing and returns where the reader left off.
    // It has to happen before the close.
    const long long at = ok ? platform::dos::seek(h, 0, 1) : -1;
    platform::dos::close(h);
    return at;
  }
  std::filesystem::path dir_;
};

// One data byte follows each header, so stopping at 256 or 128 means stopping right in front of
// the data. The same info is filled twice, which also shows that the second read replaces the
// first one's values.
TEST_F(PosFileOnDisk, DataStartsBehindEitherHeader) {
  uint8_t current[kPosHeaderLen];
  ASSERT_TRUE(build_pos_header(current, "NEW", "03/07/1996", 32, 0x60000, "R"));
  std::vector<uint8_t> bytes(current, current + kPosHeaderLen);
  bytes.push_back(0xAB);
  write("NEW.POS", bytes);
  std::vector<uint8_t> old = old_header();
  old.push_back(0xCD);
  write("OLD.POS", old);

  PosHeaderInfo info;
  EXPECT_EQ(read_header("NEW.POS", &info), 256);
  EXPECT_EQ(info.header_len, 256);
  EXPECT_STREQ(info.size, "  32K");
  EXPECT_EQ(read_header("OLD.POS", &info), 128);
  EXPECT_EQ(info.header_len, 128);
  EXPECT_STREQ(info.size, " 512K");
}

// The lengths sit on the edges: 127 is too short for either layout, 255 is one short of what the K
// at byte 46 calls for, and 256 and 128 are just enough with no data behind them.
TEST_F(PosFileOnDisk, FileShorterThanItsHeaderIsRefused) {
  uint8_t current[kPosHeaderLen];
  ASSERT_TRUE(build_pos_header(current, "", "03/07/1996", 512, 0x60000, ""));
  write("SHORT1.POS", std::vector<uint8_t>(current, current + 127));
  write("SHORT2.POS", std::vector<uint8_t>(current, current + 255));
  write("EXACT.POS", std::vector<uint8_t>(current, current + 256));
  std::vector<uint8_t> old = old_header();
  write("OLDEXACT.POS", old);

  EXPECT_EQ(read_header("SHORT1.POS", nullptr), -1);
  EXPECT_EQ(read_header("SHORT2.POS", nullptr), -1);  // 128 would do for the older layout
  EXPECT_EQ(read_header("EXACT.POS", nullptr), 256);
  EXPECT_EQ(read_header("OLDEXACT.POS", nullptr), 128);
}

// Leading blanks are skipped, sizes are read as decimal and addresses as hexadecimal, and a field
// with no digits gives 0.
TEST(PosTexts, SizeAndAddressValues) {
  EXPECT_EQ(size_text_kb(" 512K"), 512);
  EXPECT_EQ(size_text_kb("2048K"), 2048);
  EXPECT_EQ(size_text_kb("    K"), 0);
  EXPECT_EQ(address_text_value("60000H"), 0x60000);
  EXPECT_EQ(address_text_value("FFE00H"), 0xFFE00);
  EXPECT_EQ(address_text_value("     H"), 0);
}

// What a header's size field must be for the file to be an image.
TEST(PosTexts, OnlyASizeOfDigitsAndKIsASize) {
  // A valid size is exactly five characters: blanks, then an unbroken run of digits with a value
  // above zero, then K. " 5 2K" fails on the blank between its digits, "  64KK" and "12345K" on
  // their six characters.
  const struct {
    const char* size;
    bool valid;
  } cases[] = {{"  32K", true},  {" 512K", true},   {"1024K", true},
               {"   0K", false}, {"    K", false},  {"\xFF\xFF\xFF\xFF\xFF", false},
               {"", false},      {"  12 ", false},  {" 5 2K", false},
               {"  64", false},  {"  64KK", false}, {"12345K", false}};
  for (const auto& c : cases) EXPECT_EQ(pos_size_valid(c.size), c.valid) << c.size;
}

TEST(PosPaths, APathThatDoesNotFitIsRefused) {
  char small[17];  // D:\DATA\NAME.pos and its terminator
  ASSERT_TRUE(dos_file_path(small, sizeof small, 'D', "\\DATA", "NAME.pos"));
  EXPECT_STREQ(small, "D:\\DATA\\NAME.pos");
  // One more letter needs 18 bytes where there are 17. The refusal also empties the buffer, so
  // neither a cut path nor the previous one can be used by mistake.
  EXPECT_FALSE(dos_file_path(small, sizeof small, 'D', "\\DATA2", "NAME.pos"));
  EXPECT_STREQ(small, "");
}

}  // namespace
