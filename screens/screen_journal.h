// The journal of a write on the full screen: one that stops after blocks went in keeps it, so
// `zarnxu write --resume` can go on from where it stopped; one that completes removes it.
#pragma once

#include <cstdint>

#include "engine/write.h"

// `proven_bytes`: how far the write proved the image in the terminal; `host_path`: the image.
void keep_screen_write_journal(const WriteRequest& request, int32_t proven_bytes,
                               const char* host_path);
void forget_screen_write_journal();
