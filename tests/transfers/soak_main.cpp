// zarnsoak: seeded random fault schedules through whole transfers (terminal query, then a
// read into the temporary file or a write of an image) against the in-process simulated
// terminal on the virtual clock. Every transfer must end right byte for byte or with its
// message; a completed transfer with wrong data is the fault this hunts.
//
// Half the schedules hold only faults the protocol can see (a NAK, a reply lost, late, cut
// short or damaged, noise in either direction that breaks a checksum, a length or the
// framing, doubled ACKs, junk on the line); the other half add faults that keep the checksum
// (the same bit flipped in two bytes either way, an ACK in place of a NAK, damaged figures,
// and a byte inserted into a write, which the terminal may take as a frame whose checksum
// agrees). Those run twice: once as they are and once with the proofs, the verified read
// and the verify after a write.
//
//   zarnsoak [--from SEED] [--count N] [--verbose] [--log] [--proofs]
//
// Prints the totals and the seed of every transfer that completed with wrong data where it
// must not (a schedule of visible faults, or one run with the proofs) or ended without a
// message; exit status 1 when there was any. --log with --proofs repeats the run with them.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/keys.h"
#include "engine/read.h"
#include "engine/read_back.h"
#include "engine/write.h"
#include "image/image_file.h"
#include "line/terminal_query.h"
#include "platform/dosfs.h"
#include "screens/query_screen.h"
#include "screens/transfer_screen.h"
#include "sim/pos_terminal.h"
#include "state/program_state.h"
#include "support/fake_host.h"
#include "support/fault_rules.h"
#include "support/labelled_texts.h"
#include "support/scratch.h"
#include "support/sim_link.h"
#include "transfers/transfer_fixture.h"

namespace {

using testing_support::FakeHost;
using testing_support::SimLink;
using testing_support::trimmed_row;
using zsim::FaultKind;
using zsim::FaultRule;

testing_support::LabelledTexts g_texts;

enum class ScheduleEnd { kCompleted, kWrongData, kFailedWithMessage, kFailedSilently };

// Schedules of faults the protocol can see, and of faults that keep the checksum with and
// without the proofs.
enum Group { kVisible, kKeepingPlain, kKeepingProved, kGroups };

// The flash writes that reach page 3.
struct FlashTotals {
  std::array<long, kGroups> transfers{};
  std::array<long, kGroups> wrong{};
  // Those in which a reply to the page-3 test came damaged.
  std::array<long, kGroups> damaged{};
  std::array<long, kGroups> wrong_damaged{};
};

struct Totals {
  long transfers = 0;
  long completed = 0;
  long failed_with_message = 0;
  long wrong_data = 0;
  long failed_silently = 0;
  long reads = 0;
  long writes = 0;
  long paced = 0;
  long junk = 0;  // schedules with junk bytes on the line
  std::array<long, kGroups> group_transfers{};
  std::array<long, kGroups> group_wrong{};
  std::vector<uint64_t> bad_seeds;
  FlashTotals flash;
};

void fill(std::span<uint8_t> mem, std::mt19937_64& rng) {
  for (auto& b : mem) b = static_cast<uint8_t>(rng());
}

// Faults that keep the checksum (or, for a write's inserted byte, pass the terminal's check
// once in 256): only a proof beyond the protocol finds what they did.
bool keeps_checksum(FaultKind k, bool write) {
  return k == FaultKind::kFlipSameBitTwice || k == FaultKind::kFlipSameBitTwiceReq ||
         k == FaultKind::kNakAsAck || k == FaultKind::kDamagedParams ||
         k == FaultKind::kDamagedPage3 || (write && k == FaultKind::kInsertByteReq);
}

// Flash page 3: one schedule in 32 (drawn apart from the schedule's own draws, so the others
// keep theirs) writes a program image that reaches page 3 into a terminal of version 304
// whose page 3 is page 1 again, or its own. The image starts at F0000H, so page 1 begins
// after 64 K and page 3 after 320 K; in a schedule that keeps the checksum, half the replies
// to the test whether page 3 exists come damaged, the checksum kept. Writing page 3 of a
// terminal without one overwrites page 1.
constexpr uint32_t kFlashImageStart = 0xF0000;
constexpr std::size_t kFlashImageBytes = 384 * 1024;
constexpr std::size_t kFlashBeforePage3 = 320 * 1024;
constexpr std::size_t kFlashImageAt = kFlashImageStart - 0x80000;  // where page 0 holds it

bool flash_schedule(uint64_t seed) {
  std::mt19937_64 pick(seed ^ 0x7061676533ull);
  return pick() % 32 == 0;
}

// A schedule: every fault kind of its group, each at a rate drawn up to 20 % in all, some as
// bursts on fixed frames; late replies 4.5, 8.5, 12.5 s or anything from 4 to 14 s. `keeping`
// adds some of the faults that keep the checksum.
std::vector<FaultRule> random_faults(std::mt19937_64& rng, bool write, bool keeping) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double total = 0.2 * unit(rng);
  static constexpr std::array<FaultKind, 16> kAll = {FaultKind::kNak,
                                                     FaultKind::kLostReply,
                                                     FaultKind::kWrongChecksum,
                                                     FaultKind::kLateReply,
                                                     FaultKind::kInsertByte,
                                                     FaultKind::kDropByte,
                                                     FaultKind::kFlipBit,
                                                     FaultKind::kInsertByteReq,
                                                     FaultKind::kDropByteReq,
                                                     FaultKind::kFlipBitReq,
                                                     FaultKind::kDoubleAck,
                                                     FaultKind::kFlipSameBitTwice,
                                                     FaultKind::kFlipSameBitTwiceReq,
                                                     FaultKind::kNakAsAck,
                                                     FaultKind::kDamagedParams,
                                                     FaultKind::kHangUp};
  std::vector<FaultKind> kinds;
  std::vector<double> weight;
  bool any_keeping = false;
  for (FaultKind k : kAll) {
    const bool keeps = keeps_checksum(k, write);
    // Each fault that keeps the checksum is in a keeping schedule half the time.
    const bool in = keeps ? keeping && (rng() % 2 == 0 || (!any_keeping && k == kAll[14])) : true;
    if (!in) continue;
    any_keeping = any_keeping || keeps;
    kinds.push_back(k);
    // A hang-up ends the transfer: rarely, so the others are seen at work.
    weight.push_back(unit(rng) * (k == FaultKind::kHangUp ? 0.05 : 1.0));
  }
  double sum = 0;
  for (double w : weight) sum += w;
  std::vector<FaultRule> out;
  auto late_delay = [&rng, &unit] {
    static constexpr std::array<int64_t, 3> kFixed = {4500, 8500, 12500};
    if (unit(rng) < 0.6) return kFixed[rng() % kFixed.size()];
    return static_cast<int64_t>(4000 + rng() % 10000);
  };
  // Bursts first: the first rule that applies to a frame wins. Never a hang-up.
  const int bursts = static_cast<int>(rng() % 3);
  for (int i = 0; i < bursts; ++i) {
    FaultRule r;
    r.kind = kinds[rng() % (kinds.size() - 1)];
    r.nth = static_cast<int64_t>(1 + rng() % 120);
    r.count = static_cast<int64_t>(1 + rng() % 4);
    r.delay_ms = late_delay();
    out.push_back(r);
  }
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    FaultRule r;
    r.kind = kinds[k];
    r.probability = total * weight[k] / sum;
    r.delay_ms = late_delay();
    out.push_back(r);
  }
  return out;
}

// Ways of the terminal and its line that no other fault kind gives, drawn from a generator of
// their own so they leave the other faults of a seed as they are: an ACK sent again 0.7 to
// 3 s late with the next frame lost (writes); replies that name no request (the command byte
// and zeros), sent again 5 ms to 2 s later (reads); a pause of up to 3.5 s inside every reply.
void add_terminal_ways(zsim::Options& o, uint64_t seed, bool write) {
  std::mt19937_64 rng(seed ^ 0x77617973ull);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  if (rng() % 4 == 0) {
    FaultRule r;
    r.kind = write ? FaultKind::kLateDoubleAckNextLost : FaultKind::kReplyAgain;
    r.probability = 0.05 * unit(rng);
    r.delay_ms =
        write ? static_cast<int64_t>(700 + rng() % 2301) : static_cast<int64_t>(5 + rng() % 1996);
    o.faults.push_back(r);
  }
  if (!write && rng() % 4 == 0) o.reply_header = zsim::ReplyHeader::kZerosAfterCommand;
  if (rng() % 8 == 0) {
    o.pause_after_bytes = static_cast<int>(50 + rng() % 400);
    o.pause_ms = static_cast<int64_t>(100 + rng() % 3401);
  }
}

// A late ACK sent again comes where the terminal's own answer would when the terminal takes
// about as long to answer: nothing on the line tells them apart, and only the verify finds
// the block that was lost. On a terminal that answers at once it comes far outside.
bool duplicate_may_pass_for_an_answer(const zsim::Options& o) {
  return o.turnaround_ms > 0 &&
         std::any_of(o.faults.begin(), o.faults.end(), [](const FaultRule& r) {
           return r.kind == FaultKind::kLateDoubleAckNextLost;
         });
}

class Soak {
 public:
  Soak(const std::filesystem::path& dir, bool log) : dir_(dir), log_(log) {}

  // One schedule; `proofs`: the verified read, and the verify after a write. `group` tells
  // what the schedule holds.
  ScheduleEnd run(uint64_t seed, bool proofs, Totals& totals, Group* group) {
    std::mt19937_64 rng(seed);
    reset_program_state();
    g_texts.install();
    testing_support::reset_serial_state();
    messages_.clear();
    answers_ = 0;
    figures_wrong_ = false;
    // A fresh host (clock, keys, screen) for every run, so a seed alone repeats its run.
    host_.reset();
    host_.emplace();
    FakeHost& host = *host_;
    host.on_idle = [this, &host, proofs] {
      const std::string prompt = trimmed_row(6, 2, 10);
      if (prompt == "T35") {
        messages_.push_back(trimmed_row(24, 2, 79));
        host.keys({key::kF8});
      } else if (prompt == "T" + std::to_string(kTextContinueOrVerify)) {
        // The write's end offers the verify: the proof takes it (V); without the proof F8
        // passes over it and the soak checks the terminal's memory itself.
        messages_.push_back(trimmed_row(24, 2, 79));
        host.keys({proofs ? static_cast<int>('V') : key::kF8});
      } else if (answers_ > 0) {
        --answers_;
        host.keys({'Y'});  // the write's confirmation: go on
      }
    };
    // Every run starts on the same clock, at a phase of the calendar second of its own, so
    // a seed tells all there is to know about a run.
    host.now_ms = 1'000'000 + static_cast<int64_t>(rng() % 1000);

    zsim::Options o;
    static constexpr std::array<const char*, 5> kVersions = {"0300", "0304", "0200", "0250", ""};
    const char* v = kVersions[rng() % kVersions.size()];
    if (v[0] != '\0')
      o.version = v;
    else
      o.version.reset();
    // Mostly small databases; now and then one of 512 K that runs past 7FFFFH.
    static constexpr std::array<uint32_t, 4> kStarts = {0x70000, 0x78000, 0x7C000, 0x7E000};
    const bool large = rng() % 40 == 0;
    o.ram_kb = large ? 896 : 512;
    o.db_start = large ? 0x60000 : kStarts[rng() % kStarts.size()];
    if (rng() % 20 == 0) o.second_address = 0x0;  // the longer parameter reply, second at 0
    o.flash_kb = 1024;
    o.pace = rng() % 2 == 0;
    o.turnaround_ms = rng() % 4 == 0 ? static_cast<int64_t>(rng() % 2001) : 0;
    const bool flash = flash_schedule(seed);
    const bool write = rng() % 2 == 0 || flash;
    wrote_ = write;
    const bool keeping = rng() % 2 == 0;
    o.faults = random_faults(rng, write, keeping);
    if (rng() % 8 == 0) o.junk_every_ms = static_cast<int64_t>(200 + rng() % 1800);
    o.seed = seed;
    if (flash) {
      o.version = "0304";
      o.page3 = rng() % 2 == 0 ? zsim::Page3::kMissingIsPage1 : zsim::Page3::kPresent;
      o.flash_kb = 768;
      // Ten times fewer faults, so that most writes of their 640 blocks and more get there;
      // the page-3 test's damage is the only one that keeps the checksum, so the page-3 test
      // alone must keep the write right, with the proofs or without.
      std::erase_if(o.faults, [](const FaultRule& r) { return keeps_checksum(r.kind, true); });
      for (FaultRule& r : o.faults) r.probability /= 10;
      if (keeping) o.faults.push_back(testing_support::sometimes(FaultKind::kDamagedPage3, 0.5));
    } else {
      add_terminal_ways(o, seed, write);
    }
    *group = kVisible;
    for (const FaultRule& r : o.faults)
      if (keeps_checksum(r.kind, write)) *group = proofs ? kKeepingProved : kKeepingPlain;
    if (duplicate_may_pass_for_an_answer(o)) *group = proofs ? kKeepingProved : kKeepingPlain;

    // The terminal's own figures, as a clean line gives them.
    SizeKb true_size;
    Address true_start;
    {
      zsim::Options clean = o;
      clean.faults.clear();
      clean.junk_every_ms = 0;
      zsim::PosTerminal clean_term(clean);
      SimLink clean_link(clean_term);
      com_port = 1;
      if (read_pos_parameters() != 1) return ScheduleEnd::kFailedSilently;
      true_size = transfer_size;
      true_start = transfer_start_adr;
    }
    reset_program_state();
    g_texts.install();
    testing_support::reset_serial_state();
    messages_.clear();

    zsim::PosTerminal term(o);
    if (log_) {
      term.set_log(stdout);
      std::printf("version %s ram %dK db %05X pace %d turnaround %lld junk %lld %s%s\n",
                  o.version ? o.version->c_str() : "none", o.ram_kb, o.db_start, o.pace ? 1 : 0,
                  static_cast<long long>(o.turnaround_ms), static_cast<long long>(o.junk_every_ms),
                  write ? "write" : "read", proofs ? " with the proofs" : "");
      std::printf("reply header %s pause %lld ms after %d bytes\n",
                  o.reply_header == zsim::ReplyHeader::kZerosAfterCommand ? "zeros" : "echo",
                  static_cast<long long>(o.pause_ms), o.pause_after_bytes);
      for (const FaultRule& r : o.faults)
        std::printf("fault %s nth %lld count %lld p %.4f delay %lld\n",
                    zsim::fault_kind_name(r.kind), static_cast<long long>(r.nth),
                    static_cast<long long>(r.count), r.probability,
                    static_cast<long long>(r.delay_ms));
    }
    fill(term.ram().subspan(o.db_start), rng);
    const std::vector<uint8_t> before(term.ram().begin(), term.ram().end());
    SimLink link(term);
    com_port = 1;
    std::strcpy(drive, "D");
    std::memset(directory, ' ', 32);
    directory[32] = '\0';
    ++totals.transfers;
    // A junk byte in the middle of a reply that lost a byte leaves the reply its length, and
    // its checksum holds once in 256: a fault that keeps the checksum after all, known only
    // once the schedule has run.
    struct Counted {
      const zsim::PosTerminal& term;
      Group* group;
      bool proofs;
      Totals& totals;
      ~Counted() {
        if (*group == kVisible && term.counters().junk_in_short_reply > 0)
          *group = proofs ? kKeepingProved : kKeepingPlain;
        ++totals.group_transfers[*group];
      }
    } counted{term, group, proofs, totals};
    (write ? totals.writes : totals.reads) += 1;
    if (o.pace) ++totals.paced;
    if (o.junk_every_ms > 0) ++totals.junk;

    if (read_pos_parameters() != 1)
      return messages_.empty() ? ScheduleEnd::kFailedSilently : ScheduleEnd::kFailedWithMessage;
    if (flash) {
      const ScheduleEnd end = write_flash(term, rng, proofs);
      const bool damaged = term.counters().page3_tests_damaged > 0;
      const bool wrong = end == ScheduleEnd::kWrongData;
      ++totals.flash.transfers[*group];
      totals.flash.wrong[*group] += wrong ? 1 : 0;
      totals.flash.damaged[*group] += damaged ? 1 : 0;
      totals.flash.wrong_damaged[*group] += damaged && wrong ? 1 : 0;
      return end;
    }
    // Figures other than the terminal's move the range: whatever completes then is wrong.
    const bool figures_right = true_size == transfer_size && true_start == transfer_start_adr;
    const std::size_t bytes = static_cast<std::size_t>(kb_of(transfer_size)) * 1024;
    const uint32_t at = address_of(transfer_start_adr);
    if (figures_right && (bytes == 0 || at + bytes > term.ram().size()))
      return ScheduleEnd::kFailedSilently;
    // The basic set has no pages: past 7FFFFH (a Tovik database runs there) it reaches the
    // program flash, the paged set the RAM through its window.
    const bool paged = gv_read_op == 6;
    const auto cell = [&](std::size_t a) -> uint8_t& {
      return paged || a < 0x80000 ? term.ram()[a] : term.flash()[a - 0x80000];
    };
    const std::size_t ram_end = paged ? at + bytes : std::min<std::size_t>(at + bytes, 0x80000);

    if (!write) {
      std::filesystem::remove(dir_ / "temppos.xxx");
      if (input_file_from_app(proofs) != 1) return failed();
      if (!figures_right) return wrong_figures();
      std::vector<uint8_t> got(kPosHeaderLen + bytes + 1);
      std::FILE* f = std::fopen((dir_ / "temppos.xxx").c_str(), "rb");
      if (f == nullptr) return ScheduleEnd::kWrongData;
      const std::size_t n = std::fread(got.data(), 1, got.size(), f);
      std::fclose(f);
      if (n != kPosHeaderLen + bytes) return ScheduleEnd::kWrongData;
      for (std::size_t i = 0; i < bytes; ++i) {
        if (got[kPosHeaderLen + i] == cell(at + i)) continue;
        if (log_) std::printf("first difference at %05zX\n", at + i);
        return ScheduleEnd::kWrongData;
      }
      return ScheduleEnd::kCompleted;
    }

    std::vector<uint8_t> file;
    if (!put_random_image(kb_of(transfer_size), at, bytes, rng, &file))
      return ScheduleEnd::kFailedSilently;
    transfer_test::pick_listed_image();
    answers_ = 1;
    if (get_file_and_xfer("IMAGE") != 1) return failed();
    // The proof holds only when the verify ran to its end: one that could not read the
    // blocks back said so, and the write is not proven.
    if (proofs && std::find(messages_.begin(), messages_.end(),
                            "T" + std::to_string(kTextVerified)) == messages_.end())
      return failed();
    if (!figures_right) return wrong_figures();
    const auto ram = term.ram();
    if (log_) {
      for (std::size_t i = 0; i < ram.size(); ++i) {
        const bool inside = i >= at && i < ram_end;
        const uint8_t want = inside ? file[kPosHeaderLen + i - at] : before[i];
        if (ram[i] != want) {
          std::printf("first difference at %05zX: %02X, wanted %02X\n", i, ram[i], want);
          break;
        }
      }
    }
    for (std::size_t i = 0; i < bytes; ++i)
      if (file[kPosHeaderLen + i] != cell(at + i)) return ScheduleEnd::kWrongData;
    if (!std::equal(ram.begin(), ram.begin() + at, before.begin()) ||
        !std::equal(ram.begin() + static_cast<long>(ram_end), ram.end(),
                    before.begin() + static_cast<long>(ram_end)))
      return ScheduleEnd::kWrongData;
    return ScheduleEnd::kCompleted;
  }

  const std::vector<std::string>& messages() const { return messages_; }
  // The last run completed on figures other than the terminal's.
  bool figures_were_wrong() const { return figures_wrong_; }
  // The last run was a write.
  bool wrote() const { return wrote_; }

 private:
  // IMAGE.pos in the scratch directory: a header of `kb` at `start` and `bytes` of random
  // data, also left in `file` (header included); false when it cannot be written.
  bool put_random_image(int32_t kb, uint32_t start, std::size_t bytes, std::mt19937_64& rng,
                        std::vector<uint8_t>* file) {
    uint8_t header[kPosHeaderLen];
    if (!build_pos_header(header, "", "03/07/1996", kb, start, "")) return false;
    file->assign(header, header + kPosHeaderLen);
    file->resize(kPosHeaderLen + bytes);
    std::generate(file->begin() + kPosHeaderLen, file->end(),
                  [&rng] { return static_cast<uint8_t>(rng()); });
    std::FILE* f = std::fopen((dir_ / "IMAGE.pos").c_str(), "wb");
    if (f == nullptr) return false;
    const bool whole = std::fwrite(file->data(), 1, file->size(), f) == file->size();
    return std::fclose(f) == 0 && whole;
  }

  // The program image from F0000H into the flash: complete only with every byte where it
  // belongs (page 3 left alone when the terminal has none) and the rest as it was.
  ScheduleEnd write_flash(zsim::PosTerminal& term, std::mt19937_64& rng, bool proofs) {
    const std::vector<uint8_t> before(term.flash().begin(), term.flash().end());
    std::vector<uint8_t> file;
    if (!put_random_image(384, 0xF0000, kFlashImageBytes, rng, &file))
      return ScheduleEnd::kFailedSilently;
    file_size[0] = 384;
    file_start_adr[0] = 0xF0000;
    window_ptr = 0;
    std::strcpy(path, "D:\\");
    answers_ = 1;
    if (get_file_and_xfer("IMAGE") != 1) return failed();
    if (proofs && std::find(messages_.begin(), messages_.end(),
                            "T" + std::to_string(kTextVerified)) == messages_.end())
      return failed();
    const std::size_t written =
        term.flash().size() >= 0xE0000 ? kFlashImageBytes : kFlashBeforePage3;
    std::vector<uint8_t> want = before;
    std::copy_n(file.begin() + kPosHeaderLen, written, want.begin() + kFlashImageAt);
    return std::equal(want.begin(), want.end(), term.flash().begin()) ? ScheduleEnd::kCompleted
                                                                      : ScheduleEnd::kWrongData;
  }

  ScheduleEnd wrong_figures() {
    figures_wrong_ = true;
    return ScheduleEnd::kWrongData;
  }
  ScheduleEnd failed() const {
    return messages_.empty() ? ScheduleEnd::kFailedSilently : ScheduleEnd::kFailedWithMessage;
  }

  std::filesystem::path dir_;
  bool log_;
  std::optional<FakeHost> host_;
  std::vector<std::string> messages_;
  int answers_ = 0;
  bool figures_wrong_ = false;
  bool wrote_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  uint64_t from = 1;
  long count = 100000;
  bool verbose = false;
  bool log = false;
  bool proofs_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--from" && i + 1 < argc) {
      from = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--count" && i + 1 < argc) {
      count = std::strtol(argv[++i], nullptr, 10);
    } else if (a == "--verbose") {
      verbose = true;
    } else if (a == "--log") {
      log = true;  // the schedule and the terminal's log of every frame
    } else if (a == "--proofs") {
      proofs_only = true;  // only the run with the proofs (to repeat one with --log)
    } else {
      std::fprintf(stderr,
                   "usage: zarnsoak [--from SEED] [--count N] [--verbose] [--log] [--proofs]\n");
      return 2;
    }
  }
  testing_support::ScratchDrives drives;
  const std::filesystem::path dir = drives.map('D');

  Totals totals;
  {
    Soak soak(dir, log);
    auto one = [&](uint64_t seed, bool proofs) {
      ScheduleEnd o = ScheduleEnd::kFailedSilently;
      Group group = kVisible;
      try {
        o = soak.run(seed, proofs, totals, &group);
      } catch (const testing_support::ScriptExhausted&) {
        std::printf("seed %llu: waited for ever\n", static_cast<unsigned long long>(seed));
      } catch (const testing_support::ProgramExit&) {
        std::printf("seed %llu: the program exited\n", static_cast<unsigned long long>(seed));
      }
      const char* run = group == kVisible        ? ""
                        : group == kKeepingPlain ? " (checksum kept, no proofs)"
                                                 : " (checksum kept, with the proofs)";
      switch (o) {
        case ScheduleEnd::kCompleted:
          ++totals.completed;
          break;
        case ScheduleEnd::kFailedWithMessage:
          ++totals.failed_with_message;
          break;
        case ScheduleEnd::kWrongData:
          ++totals.wrong_data;
          ++totals.group_wrong[group];
          // Without a proof a fault that keeps the checksum may go through: counted, not a
          // failure of the soak.
          if (group != kKeepingPlain) totals.bad_seeds.push_back(seed);
          std::printf("seed %llu: %s completed with wrong data%s%s\n",
                      static_cast<unsigned long long>(seed),
                      flash_schedule(seed) ? "flash write"
                      : soak.wrote()       ? "write"
                                           : "read",
                      run, soak.figures_were_wrong() ? ", the terminal's figures damaged" : "");
          break;
        case ScheduleEnd::kFailedSilently:
          ++totals.failed_silently;
          totals.bad_seeds.push_back(seed);
          std::printf("seed %llu: failed without a message%s\n",
                      static_cast<unsigned long long>(seed), run);
          break;
      }
      if (verbose && o == ScheduleEnd::kFailedWithMessage) {
        std::printf("seed %llu: failed%s:", static_cast<unsigned long long>(seed), run);
        for (const auto& m : soak.messages()) std::printf(" %s", m.c_str());
        std::printf("\n");
      }
      return group;
    };
    for (long k = 0; k < count; ++k) {
      const uint64_t seed = from + static_cast<uint64_t>(k);
      if (proofs_only || one(seed, false) == kKeepingPlain) one(seed, true);
    }
  }
  testing_support::reset_serial_state();

  std::printf(
      "seeds %llu..%llu: transfers %ld (reads %ld, writes %ld, paced %ld, junk %ld), completed "
      "%ld, failed with a message %ld, completed with wrong data %ld, failed without a message "
      "%ld; visible faults: transfers %ld, wrong %ld; checksum kept, no proofs: transfers %ld, "
      "wrong %ld; checksum kept, with the proofs: transfers %ld, wrong %ld\n",
      static_cast<unsigned long long>(from),
      static_cast<unsigned long long>(from + static_cast<uint64_t>(count) - 1), totals.transfers,
      totals.reads, totals.writes, totals.paced, totals.junk, totals.completed,
      totals.failed_with_message, totals.wrong_data, totals.failed_silently,
      totals.group_transfers[kVisible], totals.group_wrong[kVisible],
      totals.group_transfers[kKeepingPlain], totals.group_wrong[kKeepingPlain],
      totals.group_transfers[kKeepingProved], totals.group_wrong[kKeepingProved]);
  const FlashTotals& fl = totals.flash;
  std::printf(
      "flash writes to page three: visible faults %ld, wrong %ld; checksum kept, no proofs %ld, "
      "wrong %ld, the test of page three damaged %ld, wrong %ld; with the proofs %ld, wrong %ld, "
      "the test of page three damaged %ld, wrong %ld\n",
      fl.transfers[kVisible], fl.wrong[kVisible], fl.transfers[kKeepingPlain],
      fl.wrong[kKeepingPlain], fl.damaged[kKeepingPlain], fl.wrong_damaged[kKeepingPlain],
      fl.transfers[kKeepingProved], fl.wrong[kKeepingProved], fl.damaged[kKeepingProved],
      fl.wrong_damaged[kKeepingProved]);
  return totals.bad_seeds.empty() ? 0 : 1;
}
