#pragma once
// libzip, opened on the first archive command instead of with the player: it brings libcrypto
// and libbz2 with it, which a publication that touches no archive does not need at start.
// Its users call it through this table only; each member bears its function's name.

#include <zip.h>

#include "platform/LibraryTable.h"

#include <QString>

#define KAVORIN_ZIP_FUNCTIONS(F)                                                                              \
    F(zip_close) F(zip_delete) F(zip_discard) F(zip_error_code_zip) F(zip_error_fini) F(zip_error_init)         \
    F(zip_error_init_with_code) F(zip_error_set) F(zip_error_strerror) F(zip_error_to_data) F(zip_fclose)       \
    F(zip_file_add) F(zip_file_get_comment) F(zip_file_get_error) F(zip_file_get_external_attributes)          \
    F(zip_file_rename) F(zip_file_set_comment) F(zip_file_set_encryption) F(zip_file_set_external_attributes)  \
    F(zip_fopen_index) F(zip_fread) F(zip_get_archive_comment) F(zip_get_error) F(zip_get_name)                \
    F(zip_get_num_entries) F(zip_open) F(zip_open_from_source) F(zip_register_progress_callback_with_state)    \
    F(zip_set_archive_comment) F(zip_set_default_password) F(zip_set_file_compression) F(zip_source_buffer)    \
    F(zip_source_buffer_create) F(zip_source_close) F(zip_source_error) F(zip_source_file_create) F(zip_source_free)                     \
    F(zip_source_function) F(zip_source_keep) F(zip_source_make_command_bitmap) F(zip_source_open)             \
    F(zip_source_read) F(zip_stat_index) F(zip_stat_init)

struct TZipLibrary {
    KAVORIN_ZIP_FUNCTIONS(KAVORIN_TABLE_MEMBER)
};

// The library, opened by the first call from any thread; nullptr, with the reason in Error,
// when it cannot be opened.
const TZipLibrary* ZipLibrary(QString& Error);
