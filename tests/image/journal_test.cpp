// The journal of a stopped transfer as its file holds it: it reads back as it was written, and
// bytes that are not a whole, sound journal are refused, even when their check value holds.
#include "image/journal.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "image/data_crc.h"

namespace {

Journal sample_read() {
  Journal j;
  j.kind = JournalKind::kRead;
  j.device = "/dev/serial/by-id/usb-A\\B\nC";  // a backslash and a line end survive
  j.image_path = "/srv/shop 1.pos";
  j.start = 0x60000;
  j.size = 128 * 1024;
  j.figures.ram_kb = 512;
  j.figures.db_start = 0x60000;
  j.figures.db_kb = -64;  // no database: the RAM ends below its start
  j.figures.paged = true;
  j.figures.has_version = true;
  j.figures.version = 300;
  for (int i = 0; i < 1536; ++i) j.data.push_back(static_cast<uint8_t>(i * 7));
  j.done_bytes = static_cast<int32_t>(j.data.size());
  return j;
}

// The body with its check value made to hold again.
std::vector<uint8_t> signed_again(std::string body) {
  std::vector<uint8_t> b(body.begin(), body.end());
  char check[20];
  std::snprintf(check, sizeof check, "check %08" PRIx32 "\n", crc32_update(0, b.data(), b.size()));
  b.insert(b.end(), check, check + 15);
  return b;
}

TEST(Journal, ReadsBackAsItWasWritten) {
  const Journal j = sample_read();
  Journal back;
  std::string why;
  ASSERT_TRUE(decode_journal(encode_journal(j), &back, &why)) << why;
  EXPECT_EQ(back.kind, j.kind);
  EXPECT_EQ(back.device, j.device);
  EXPECT_EQ(back.image_path, j.image_path);
  EXPECT_EQ(back.start, j.start);
  EXPECT_EQ(back.size, j.size);
  EXPECT_EQ(back.figures, j.figures);
  EXPECT_EQ(back.done_bytes, j.done_bytes);
  EXPECT_EQ(back.data, j.data);
  EXPECT_NE(journal_file_name(JournalKind::kWrite, "/dev/ttyUSB0"),
            journal_file_name(JournalKind::kWrite, "/dev/ttyUSB1"));
}

TEST(Journal, WhatIsNoWholeSoundJournalIsRefused) {
  const std::vector<uint8_t> good = encode_journal(sample_read());
  const std::string body(good.begin(), good.end() - 15);
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string b = body;
    const std::size_t at = b.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return signed_again(b.replace(at, from.size(), to));
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"one data byte changed",
       [&] {
         std::vector<uint8_t> b = good;
         b[b.size() - 100] ^= 1;
         return b;
       }()},
      {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"empty", {}},
      {"more done than the range", with("done 1536", "done 999999")},
      {"data of another length than done", with("done 1536", "done 1024")},
      {"a range past 1 MB", with("start 393216", "start 1048576")},
      {"a number that is none", with("ram_kb 512", "ram_kb 5x2")},
      {"an unknown kind", with("kind read", "kind erase")},
      {"a line missing", with("tovik 0\n", "")},
      {"another format", with("zarnxu journal 1", "zarnxu journal 2")},
  };
  for (const Case& c : cases) {
    Journal j;
    std::string why;
    EXPECT_FALSE(decode_journal(c.bytes, &j, &why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
}

}  // namespace
