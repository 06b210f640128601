// Upload: a range of the terminal's memory, block by block, into the image's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "line/line.h"
#include "line/outcome.h"
#include "line/transfer_observer.h"

struct ReadRequest {
  uint32_t start = 0;  // terminal address
  int32_t size = 0;    // bytes: a whole number of K
  bool paged = false;  // the paged command set (else the basic one)
  // Every block read until two replies agree, the disagreements counted against the usual
  // limit.
  bool twice = false;
  int32_t start_seconds = 0;  // the transfer's clock
  // The range's first bytes that a read stopped before already holds (whole blocks as it
  // took them): the read goes on from the block after them.
  int32_t held_bytes = 0;
  // Takes the data in order, a run of blocks at a time: false when it could not (the read
  // fails with the write-failed text and FailReason::kFile).
  std::function<bool(const uint8_t*, std::size_t)> write;
};

struct ReadResult {
  int disagreements = 0;  // of a verified read
  int64_t naks = 0, timeouts = 0, doubtful = 0;
};

// Why the request's range cannot be read before anything is sent (no database, or beyond
// what the basic command set reaches): refused with its text, else complete.
Outcome check_read_request(const ReadRequest& request);
// Reads the range: complete once the last byte went to `write` and the line was quiet after
// the last reply; the progress and the retries go to `observer`, which is in force meanwhile.
Outcome upload_range(Line& line, const ReadRequest& request, TransferObserver& observer,
                     ReadResult* result = nullptr);
