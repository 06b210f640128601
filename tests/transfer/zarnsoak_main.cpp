// zarnsoak: seeded random fault schedules through whole transfers (terminal query, then a
// read into the temporary file or a write of an image) against the in-process simulated
// terminal on the virtual clock. Every transfer must end right byte for byte or with its
// message; a completed transfer with wrong data is the fault this hunts.
//
//   zarnsoak [--from SEED] [--count N] [--verbose] [--log]
//
// Prints the totals and the seed of every transfer that completed with wrong data or ended
// without a message; exit status 1 when there was any.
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
#include "operations/posfile.h"
#include "platform/dosfs.h"
#include "serial/zarncm_query.h"
#include "shell/state.h"
#include "sim/pos_terminal.h"
#include "support/fake_host.h"
#include "support/labelled_texts.h"
#include "support/scratch.h"
#include "support/sim_link.h"
#include "transfer/transfer_fixture.h"
#include "transfer/zarnxfer_download.h"
#include "transfer/zarnxfer_upload.h"
#include "transfer/zarnxfer_verify.h"

namespace {

using testing_support::FakeHost;
using testing_support::SimLink;
using testing_support::trimmed_row;
using zsim::FaultKind;
using zsim::FaultRule;

testing_support::LabelledTexts g_texts;

enum class Outcome { kCompleted, kWrongData, kFailedWithMessage, kFailedSilently };

struct Totals {
  long transfers = 0;
  long completed = 0;
  long failed_with_message = 0;
  long wrong_data = 0;
  long failed_silently = 0;
  long reads = 0;
  long writes = 0;
  long paced = 0;
  std::vector<uint64_t> bad_seeds;
};

void fill(std::span<uint8_t> mem, std::mt19937_64& rng) {
  for (auto& b : mem) b = static_cast<uint8_t>(rng());
}

// A schedule: every fault kind, each at a rate drawn up to 20 % in all, some as bursts on
// fixed frames; late replies 4.5, 8.5, 12.5 s or anything from 4 to 14 s.
std::vector<FaultRule> random_faults(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double total = 0.2 * unit(rng);
  const std::array<FaultKind, 5> kinds = {FaultKind::kNak, FaultKind::kLostReply,
                                          FaultKind::kWrongChecksum, FaultKind::kLateReply,
                                          FaultKind::kHangUp};
  std::array<double, 5> weight{};
  double sum = 0;
  for (auto& w : weight) {
    w = unit(rng);
    sum += w;
  }
  weight[4] *= 0.05;  // a hang-up ends the transfer: rarely, so the others are seen at work
  std::vector<FaultRule> out;
  auto late_delay = [&rng, &unit] {
    static constexpr std::array<int64_t, 3> kFixed = {4500, 8500, 12500};
    if (unit(rng) < 0.6) return kFixed[rng() % kFixed.size()];
    return static_cast<int64_t>(4000 + rng() % 10000);
  };
  // Bursts first: the first rule that applies to a frame wins.
  const int bursts = static_cast<int>(rng() % 3);
  for (int i = 0; i < bursts; ++i) {
    FaultRule r;
    r.kind = kinds[rng() % 4];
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

class Soak {
 public:
  Soak(const std::filesystem::path& dir, bool log) : dir_(dir), log_(log) {}

  Outcome run(uint64_t seed, Totals& totals) {
    std::mt19937_64 rng(seed);
    reset_program_state();
    g_texts.install();
    testing_support::reset_serial_state();
    messages_.clear();
    answers_ = 0;
    // A fresh host (clock, keys, screen) for every run, so a seed alone repeats its run.
    host_.reset();
    host_.emplace();
    FakeHost& host = *host_;
    host.on_idle = [this, &host] {
      // F8 also passes over the verify a write's end offers: the soak checks the terminal's
      // memory itself.
      const std::string prompt = trimmed_row(6, 2, 10);
      if (prompt == "T35" || prompt == "T" + std::to_string(kTextContinueOrVerify)) {
        messages_.push_back(trimmed_row(24, 2, 79));
        host.keys({key::kF8});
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
    o.faults = random_faults(rng);
    o.seed = seed;
    const bool write = rng() % 2 == 0;
    zsim::PosTerminal term(o);
    if (log_) {
      term.set_log(stdout);
      std::printf("version %s ram %dK db %05X pace %d turnaround %lld %s\n",
                  o.version ? o.version->c_str() : "none", o.ram_kb, o.db_start, o.pace ? 1 : 0,
                  static_cast<long long>(o.turnaround_ms), write ? "write" : "read");
      for (const FaultRule& r : o.faults)
        std::printf("fault kind %d nth %lld count %lld p %.4f delay %lld\n",
                    static_cast<int>(r.kind), static_cast<long long>(r.nth),
                    static_cast<long long>(r.count), r.probability,
                    static_cast<long long>(r.delay_ms));
    }
    fill(term.ram().subspan(o.db_start), rng);
    const std::vector<uint8_t> before(term.ram().begin(), term.ram().end());
    SimLink link(term);
    std::strcpy(com_port, "1");
    std::strcpy(drive, "D");
    std::memset(directory, ' ', 32);
    directory[32] = '\0';
    ++totals.transfers;
    (write ? totals.writes : totals.reads) += 1;
    if (o.pace) ++totals.paced;

    if (read_pos_parameters() != 1)
      return messages_.empty() ? Outcome::kFailedSilently : Outcome::kFailedWithMessage;
    const std::size_t bytes = static_cast<std::size_t>(size_text_kb(transfer_size)) * 1024;
    const uint32_t at = static_cast<uint32_t>(address_text_value(transfer_start_adr));
    if (bytes == 0 || at + bytes > term.ram().size()) return Outcome::kFailedSilently;
    // The basic set has no pages: past 7FFFFH (a Tovik database runs there) it reaches the
    // program flash, the paged set the RAM through its window.
    const bool paged = gv_read_op == 6;
    const auto cell = [&](std::size_t a) -> uint8_t& {
      return paged || a < 0x80000 ? term.ram()[a] : term.flash()[a - 0x80000];
    };
    const std::size_t ram_end = paged ? at + bytes : std::min<std::size_t>(at + bytes, 0x80000);

    if (!write) {
      std::filesystem::remove(dir_ / "temppos.xxx");
      if (input_file_from_app() != 1) return failed();
      std::vector<uint8_t> got(kPosHeaderLen + bytes + 1);
      std::FILE* f = std::fopen((dir_ / "temppos.xxx").c_str(), "rb");
      if (f == nullptr) return Outcome::kWrongData;
      const std::size_t n = std::fread(got.data(), 1, got.size(), f);
      std::fclose(f);
      if (n != kPosHeaderLen + bytes) return Outcome::kWrongData;
      for (std::size_t i = 0; i < bytes; ++i)
        if (got[kPosHeaderLen + i] != cell(at + i)) return Outcome::kWrongData;
      return Outcome::kCompleted;
    }

    uint8_t header[kPosHeaderLen];
    if (!build_pos_header(header, "", "03/07/1996", transfer_size, transfer_start_adr, ""))
      return Outcome::kFailedSilently;
    std::vector<uint8_t> file(header, header + kPosHeaderLen);
    file.resize(kPosHeaderLen + bytes);
    std::generate(file.begin() + kPosHeaderLen, file.end(),
                  [&rng] { return static_cast<uint8_t>(rng()); });
    std::FILE* f = std::fopen((dir_ / "IMAGE.pos").c_str(), "wb");
    if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size()) {
      if (f != nullptr) std::fclose(f);
      return Outcome::kFailedSilently;
    }
    std::fclose(f);
    transfer_test::pick_listed_image();
    answers_ = 1;
    if (get_file_and_xfer("IMAGE") != 1) return failed();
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
      if (file[kPosHeaderLen + i] != cell(at + i)) return Outcome::kWrongData;
    if (!std::equal(ram.begin(), ram.begin() + at, before.begin()) ||
        !std::equal(ram.begin() + static_cast<long>(ram_end), ram.end(),
                    before.begin() + static_cast<long>(ram_end)))
      return Outcome::kWrongData;
    return Outcome::kCompleted;
  }

  const std::vector<std::string>& messages() const { return messages_; }

 private:
  Outcome failed() const {
    return messages_.empty() ? Outcome::kFailedSilently : Outcome::kFailedWithMessage;
  }

  std::filesystem::path dir_;
  bool log_;
  std::optional<FakeHost> host_;
  std::vector<std::string> messages_;
  int answers_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  uint64_t from = 1;
  long count = 100000;
  bool verbose = false;
  bool log = false;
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
    } else {
      std::fprintf(stderr, "usage: zarnsoak [--from SEED] [--count N] [--verbose] [--log]\n");
      return 2;
    }
  }
  testing_support::ScratchDrives drives;
  const std::filesystem::path dir = drives.map('D');

  Totals totals;
  {
    Soak soak(dir, log);
    for (long k = 0; k < count; ++k) {
      const uint64_t seed = from + static_cast<uint64_t>(k);
      Outcome o = Outcome::kFailedSilently;
      try {
        o = soak.run(seed, totals);
      } catch (const testing_support::ScriptExhausted&) {
        std::printf("seed %llu: waited for ever\n", static_cast<unsigned long long>(seed));
      } catch (const testing_support::ProgramExit&) {
        std::printf("seed %llu: the program exited\n", static_cast<unsigned long long>(seed));
      }
      switch (o) {
        case Outcome::kCompleted:
          ++totals.completed;
          break;
        case Outcome::kFailedWithMessage:
          ++totals.failed_with_message;
          break;
        case Outcome::kWrongData:
          ++totals.wrong_data;
          totals.bad_seeds.push_back(seed);
          std::printf("seed %llu: completed with wrong data\n",
                      static_cast<unsigned long long>(seed));
          break;
        case Outcome::kFailedSilently:
          ++totals.failed_silently;
          totals.bad_seeds.push_back(seed);
          std::printf("seed %llu: failed without a message\n",
                      static_cast<unsigned long long>(seed));
          break;
      }
      if (verbose && o == Outcome::kFailedWithMessage) {
        std::printf("seed %llu: failed:", static_cast<unsigned long long>(seed));
        for (const auto& m : soak.messages()) std::printf(" %s", m.c_str());
        std::printf("\n");
      }
    }
  }
  testing_support::reset_serial_state();

  std::printf(
      "seeds %llu..%llu: transfers %ld (reads %ld, writes %ld, paced %ld), completed %ld, "
      "failed with a message %ld, completed with wrong data %ld, failed without a message "
      "%ld\n",
      static_cast<unsigned long long>(from),
      static_cast<unsigned long long>(from + static_cast<uint64_t>(count) - 1), totals.transfers,
      totals.reads, totals.writes, totals.paced, totals.completed, totals.failed_with_message,
      totals.wrong_data, totals.failed_silently);
  return totals.bad_seeds.empty() ? 0 : 1;
}
