// Small files of the user's state directory that a later run reads back (the journal of a
// transfer that stopped): each is put in place whole, or not at all, and readable by its owner
// alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// `name` in the directory of the job log ($XDG_STATE_HOME/zarnxu/, else
// ~/.local/state/zarnxu/); "" when neither the setting nor a home directory is known.
std::string state_file_path(const std::string& name);

// The whole file into `bytes`. False when it cannot be read: `missing` says whether it is
// simply not there, `why` the reason otherwise. A file longer than `max_bytes` is refused.
bool read_state_file(const std::string& path, std::size_t max_bytes, std::vector<uint8_t>* bytes,
                     bool* missing, std::string* why);

// Replaces the file by `n` bytes: written to a new file beside it, flushed to the disk and
// renamed over it, so a reader finds the old file or the new one, never a part; the
// directories are made as needed. False with the reason.
bool put_state_file(const std::string& path, const uint8_t* data, std::size_t n, std::string* why);

// Removes the file; one that is not there is no failure.
bool remove_state_file(const std::string& path, std::string* why);

}  // namespace platform
