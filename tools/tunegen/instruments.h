// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The tune's instruments, synthesised from scratch: nothing is sampled. Every
// sound is computed in floating point, normalised and stored as 8-bit PCM.
//
// Pitched instruments hold a whole number of samples per cycle at C-4 (middle
// C), so their C2Spd is that number times 261.63 Hz and a note plays at its
// true pitch; their loops hold a whole number of cycles of every oscillator
// in them, so they repeat without a click. Drums play at C-4, where their
// C2Spd is the rate they were computed at.
#include "s3m_writer.h"

namespace retrace::tools::instruments {

S3mSample kick();
S3mSample snare();
S3mSample clap();
S3mSample closedHat();
S3mSample openHat();
S3mSample crash();
S3mSample tom();
S3mSample riser();
S3mSample bass();
S3mSample lead();
S3mSample pad();
S3mSample pluck();
S3mSample bell();

} // namespace retrace::tools::instruments
