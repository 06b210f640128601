// The text table and the operator defaults.
#pragma once

void init_zarn_xfer_text();
void init_parms();
