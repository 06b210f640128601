// The origin block in the header's filler: what the readers of the format still see, what it
// records, and what it says of data that is not what was read.
#include "image/image_origin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/data_crc.h"
#include "image/image_file.h"

namespace {

// Takes the CRC and the length from the data it is given, so a header carrying this origin matches
// that data until one of the two changes. The other fields are fixed, which lets a test build the
// same origin twice and compare it field by field.
PosOrigin sample_origin(const std::vector<uint8_t>& data) {
  PosOrigin o;
  o.data_crc = crc32_update(0, data.data(), data.size());
  o.data_bytes = static_cast<uint32_t>(data.size());
  // In order: RAM in K, database start, database size in K, Tovik, paged, whether there is a
  // version, and the version. The sizes agree: 0x60000 is 384K, and 384K + 128K = 512K.
  o.figures = {512, 0x60000, 128, false, true, true, 250};
  o.read_utc = 1798573923;  // 2026-12-29 19:52:03 UTC
  o.proof = OriginProof::kJoined;
  std::strcpy(o.program, "3.02");
  return o;
}

// The values stay within 0 to 252 and repeat after 253 bytes, since 7 and 253 share no factor. The
// same length gives the same bytes on each call.
std::vector<uint8_t> data_of(std::size_t n) {
  std::vector<uint8_t> d(n);
  for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(i * 7 % 253);
  return d;
}

TEST(PosOrigin, ReadersOfTheFormatSeeTheHeaderAsBefore) {
  const auto data = data_of(32 * 1024);
  uint8_t plain[kPosHeaderLen], with[kPosHeaderLen];
  ASSERT_TRUE(build_pos_header(plain, "SHOP 1", "12/29/2026", 32, 0x60000, "remarks"));
  // Starting from a copy means that a difference between the two headers can only come from
  // put_pos_origin.
  std::memcpy(with, plain, sizeof with);
  put_pos_origin(with, sample_origin(data));

  EXPECT_EQ(std::memcmp(plain, with, kOriginAt), 0) << "bytes 0 to 117";
  EXPECT_EQ(with[255], plain[255]);
  // Filler behind the block has to stay 0xFF up to byte 254; byte 255 is compared on its own
  // above.
  for (std::size_t i = kOriginAt + kOriginLen; i < 255; ++i) EXPECT_EQ(with[i], 0xFF) << i;
  // The recognition rule and the fields it gives.
  EXPECT_EQ(pos_header_length(with), kPosHeaderLen);
  PosHeaderInfo a, b;
  parse_pos_header(plain, kPosHeaderLen, &a);
  parse_pos_header(with, kPosHeaderLen, &b);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);

  PosOrigin back;
  ASSERT_EQ(get_pos_origin(with, kPosHeaderLen, &back), OriginState::kFound);
  const PosOrigin o = sample_origin(data);
  EXPECT_EQ(back.data_crc, o.data_crc);
  EXPECT_EQ(back.data_bytes, o.data_bytes);
  EXPECT_EQ(back.figures, o.figures);
  EXPECT_EQ(back.read_utc, o.read_utc);
  EXPECT_EQ(back.proof, OriginProof::kJoined);
  EXPECT_STREQ(back.program, "3.02");
  EXPECT_EQ(get_pos_origin(plain, kPosHeaderLen, &back), OriginState::kNone);
}

// What the check says of an image, from its header and its data as a reader finds them.
struct CheckCase {
  const char* name;
  void (*damage)(uint8_t* header, std::vector<uint8_t>& data);
  DataCheck expected;
};

class DataChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(DataChecks, SayWhetherTheDataIsWhatWasRead) {
  auto data = data_of(64 * 1024);
  uint8_t header[kPosHeaderLen];
  ASSERT_TRUE(build_pos_header(header, "", "12/29/2026", 64, 0x60000, ""));
  // The origin is stored before the damage is done, so its CRC and length describe the 65536 bytes
  // as first made.
  put_pos_origin(header, sample_origin(data));
  GetParam().damage(header, data);
  EXPECT_EQ(check_pos_data(header, kPosHeaderLen, data.data(), data.size(), nullptr, nullptr),
            GetParam().expected);
}

// One byte too many (65537) still matches because only the recorded 65536 count, while the cut
// leaves 65024, too few. Raising the byte at offset 4 gives kNoOrigin, not kBlockDamaged: an
// unknown layout has to be told apart before the block's own soundness is judged.
INSTANTIATE_TEST_SUITE_P(
    Images, DataChecks,
    ::testing::Values(
        CheckCase{"AsSaved", [](uint8_t*, std::vector<uint8_t>&) {}, DataCheck::kMatches},
        CheckCase{"BytesBeyondTheSizeAreNotPartOfIt",
                  [](uint8_t*, std::vector<uint8_t>& d) { d.push_back(1); }, DataCheck::kMatches},
        CheckCase{"OneDataBitFlipped", [](uint8_t*, std::vector<uint8_t>& d) { d[40000] ^= 0x10; },
                  DataCheck::kDiffers},
        CheckCase{"CutShort", [](uint8_t*, std::vector<uint8_t>& d) { d.resize(d.size() - 512); },
                  DataCheck::kDiffers},
        CheckCase{"BlockEdited", [](uint8_t* h, std::vector<uint8_t>&) { h[kOriginAt + 20] ^= 1; },
                  DataCheck::kBlockDamaged},
        CheckCase{"FillerOfAnOlderFile",
                  [](uint8_t* h, std::vector<uint8_t>&) {
                    std::memset(h + kOriginAt, 0xFF, 255 - kOriginAt);
                  },
                  DataCheck::kNoOrigin},
        CheckCase{"ABlockOfALaterLayout",
                  [](uint8_t* h, std::vector<uint8_t>&) { h[kOriginAt + 4] = kOriginVersion + 1; },
                  DataCheck::kNoOrigin}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PosOrigin, AnOlderHeaderHasNoBlock) {
  // Whatever stands in bytes 118 to 127 of a 128-byte header, it is data, not a block.
  uint8_t header[kPosHeaderLen];
  std::memset(header, 0xFF, sizeof header);
  // The tag stands exactly where a block would begin; the length passed below is what makes these
  // bytes data.
  std::memcpy(header + kOriginAt, kOriginTag, sizeof kOriginTag);
  PosOrigin o;
  EXPECT_EQ(get_pos_origin(header, kOldPosHeaderLen, &o), OriginState::kNone);
}

TEST(PosOrigin, FiguresFitTheQuestionRow) {
  char text[64];
  figures_text({2048, 0x10FFEF, -991, false, true, false, 0}, text, sizeof text);
  EXPECT_STREQ(text, "no version, 2048K RAM, -991K at 10FFEFH, paged");
  // Wider than the 46 characters above: one more digit of RAM and two more characters of size make
  // 49.
  figures_text({65535, 0xFFFFFF, -32768, false, true, false, 0}, text, sizeof text);
  EXPECT_LE(std::strlen(text), kFiguresTextMax);
  figures_text({512, 0x60000, 128, true, false, false, 0}, text, sizeof text);
  EXPECT_STREQ(text, "Tovik, 512K RAM, 128K at 60000H, basic");
}

}  // namespace
