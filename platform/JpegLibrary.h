#pragma once
// libjpeg, opened on the first JPEG picture instead of with the player: a publication without
// JPEG pictures does not need it at start. Its users call it through this table only; each
// member bears its function's name.

#include <cstdio> // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>

#include "platform/LibraryTable.h"

#include <QString>

#define KAVORIN_JPEG_FUNCTIONS(F)                                                                             \
    F(jpeg_CreateDecompress) F(jpeg_calc_output_dimensions) F(jpeg_destroy_decompress)                         \
    F(jpeg_finish_decompress) F(jpeg_has_multiple_scans) F(jpeg_read_header) F(jpeg_read_scanlines)            \
    F(jpeg_resync_to_restart) F(jpeg_start_decompress) F(jpeg_std_error)

struct TJpegLibrary {
    KAVORIN_JPEG_FUNCTIONS(KAVORIN_TABLE_MEMBER)
};

// The library, opened by the first call from any thread; nullptr, with the reason in Error,
// when it cannot be opened.
const TJpegLibrary* JpegLibrary(QString& Error);
