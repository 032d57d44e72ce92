// Read-only access to a ZIP container (DOCX) over libzip: entries by exact name
// or in archive order, with a bound on what one entry may inflate to. Failures
// come back as an empty optional with the reason in an out-parameter, so the
// document analysis also builds where std::expected is missing (fuzzing).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct zip;

namespace corvane::documents {

// No part of a document we read may inflate beyond this.
inline constexpr std::size_t kMaxEntryBytes = std::size_t{64} << 20;
// Word documents hold a few dozen parts; a central directory listing more than
// this is refused before any entry is touched.
inline constexpr std::int64_t kMaxEntries = 10000;

class ZipArchive {
 public:
  enum class OpenStage { File, Archive };
  struct OpenError {
    OpenStage stage = OpenStage::File;
    std::string text;  // the system's or the ZIP reader's reason
  };
  enum class EntryStage { Open, Read, TooLarge };
  struct EntryError {
    EntryStage stage = EntryStage::Open;
    std::string text;
  };

  // `File`: the file could not be opened (system error text); `Archive`: it is
  // not a readable ZIP (ZIP reader's text).
  static std::optional<ZipArchive> open(const std::string& path, OpenError* error = nullptr);

  std::int64_t entry_count() const;
  // The entry's name, or "" when the archive has none for it.
  std::string entry_name(std::int64_t index) const;
  // Whether the entry can be opened for reading (not encrypted, known method).
  bool can_open(std::int64_t index) const;

  // `Open`: missing or cannot be opened; `Read`: inflating failed; `TooLarge`:
  // the entry inflates beyond `limit` bytes.
  std::optional<std::string> read(const std::string& name, EntryError* error = nullptr,
                                  std::size_t limit = kMaxEntryBytes) const;
  std::optional<std::string> read(std::int64_t index, EntryError* error = nullptr,
                                  std::size_t limit = kMaxEntryBytes) const;

 private:
  struct Closer {
    void operator()(zip* z) const;
  };
  explicit ZipArchive(zip* z) : zip_(z) {}
  std::unique_ptr<zip, Closer> zip_;
};

}  // namespace corvane::documents
