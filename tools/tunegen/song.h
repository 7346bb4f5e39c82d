// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// "Tobris", the intro's tune: the song description and its arrangement into
// an S3M module.
#include "s3m_writer.h"

namespace retrace::tools {

S3mModule tobrisSong();

} // namespace retrace::tools
