// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The one zlib function the frame trace uses, for the browser build, which has
// no zlib: the CRC-32 of zlib and PNG (reflected polynomial 0xEDB88320),
// implemented in crc32.cpp.
typedef unsigned int uInt;
typedef unsigned long uLong;
typedef unsigned char Bytef;

#define Z_NULL 0

extern "C" uLong crc32(uLong crc, const Bytef* buf, uInt len);
