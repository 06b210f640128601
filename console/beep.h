// The tone.
#pragma once

void beep(int pitch, int ticks);
