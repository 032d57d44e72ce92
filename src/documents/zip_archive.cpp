/*
 * Opens a ZIP container through libzip and copies single entries into memory under a size limit.
 * open() goes from path to descriptor to zip_t, after which the ZipArchive owns the handle.
 * Reading by name finds the index and then takes the same route as reading by index. Failures go
 * through fail(), which fills the caller's error struct if one was given and yields the empty
 * optional.
 */
#include "documents/zip_archive.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>

#include "documents/regular_file.hpp"

namespace corvane::documents {

namespace {

// For a failed zip_fdopen, which leaves a code but no archive to ask. The text is copied into a
// string before zip_error_fini releases what the error holds.
std::string zip_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::string archive_error_text(zip_t* z) { return zip_error_strerror(zip_get_error(z)); }

struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

template <class Error, class Stage>
std::nullopt_t fail(Error* out, Stage stage, std::string text) {
  if (out) *out = Error{stage, std::move(text)};
  return std::nullopt;
}

}  // namespace

// Discarding frees the handle without writing anything; zip_close could fail and leave it
// allocated.
void ZipArchive::Closer::operator()(zip* z) const { zip_discard(z); }

std::optional<ZipArchive> ZipArchive::open(const std::string& path, OpenError* error) {
  std::string reason;
  int fd = open_regular_file(path, &reason);
  if (fd < 0) return fail(error, OpenStage::File, std::move(reason));
  int code = 0;
  zip_t* z = zip_fdopen(fd, ZIP_RDONLY, &code);
  if (!z) {
    ::close(fd);  // zip_fdopen keeps the descriptor only when it succeeds
    return fail(error, OpenStage::Archive, zip_code_text(code));
  }
  // Ownership starts here, so the failing returns below also release the archive and its
  // descriptor.
  ZipArchive archive(z);
  std::int64_t count = zip_get_num_entries(z, 0);
  if (count < 0) return fail(error, OpenStage::Archive, archive_error_text(z));
  if (count > kMaxEntries)
    return fail(error, OpenStage::Archive,
                "Too many entries (" + std::to_string(count) + ", at most " +
                    std::to_string(kMaxEntries) + " are read)");
  return archive;
}

std::int64_t ZipArchive::entry_count() const { return zip_get_num_entries(zip_.get(), 0); }

std::string ZipArchive::entry_name(std::int64_t index) const {
  const char* name = zip_get_name(zip_.get(), static_cast<zip_uint64_t>(index), 0);
  return name ? name : "";
}

bool ZipArchive::can_open(std::int64_t index) const {
  zip_file_t* f = zip_fopen_index(zip_.get(), static_cast<zip_uint64_t>(index), 0);
  if (!f) return false;
  zip_fclose(f);
  return true;
}

std::optional<std::string> ZipArchive::read(const std::string& name, EntryError* error,
                                            std::size_t limit) const {
  zip_int64_t index = zip_name_locate(zip_.get(), name.c_str(), 0);
  if (index < 0) return fail(error, EntryStage::Open, archive_error_text(zip_.get()));
  return read(index, error, limit);
}

std::optional<std::string> ZipArchive::read(std::int64_t index, EntryError* error,
                                            std::size_t limit) const {
  auto at = static_cast<zip_uint64_t>(index);
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(zip_.get(), at, 0));
  if (!file) return fail(error, EntryStage::Open, archive_error_text(zip_.get()));
  // Whole MiB, rounded down: the default limit of 64 << 20 prints as 64.
  const std::string too_large = "the entry inflates beyond " + std::to_string(limit >> 20) + " MiB";
  zip_stat_t st;
  zip_stat_init(&st);
  std::string out;
  if (zip_stat_index(zip_.get(), at, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
    // A declared size over the limit is refused before anything is inflated; a size equal to it
    // passes.
    if (st.size > limit) return fail(error, EntryStage::TooLarge, too_large);
    out.reserve(static_cast<std::size_t>(st.size));
  }
  // The declared size may lie, so the bound is enforced on what actually inflates.
  char buf[64 * 1024];
  for (;;) {
    zip_int64_t n = zip_fread(file.get(), buf, sizeof buf);
    if (n < 0) return fail(error, EntryStage::Read, zip_file_strerror(file.get()));
    if (n == 0) break;
    // Tested before appending, so the output never exceeds the limit: with a limit of 100000, a
    // chunk of 65536 fits, and 40000 more is refused because 105536 is too many.
    if (out.size() + static_cast<std::size_t>(n) > limit)
      return fail(error, EntryStage::TooLarge, too_large);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace corvane::documents
