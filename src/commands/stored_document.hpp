// An uploaded document as the store keeps it: its text and its file name under
// two keys. The resume and the CV template are the two such documents.
#pragma once
#include <expected>
#include <optional>
#include <string>

namespace corvane {

class Store;

struct StoredDocument {
  const char* text_key;
  const char* name_key;

  // Writes both keys at once. The texts are the store's ("Failed to open store:
  // {}", "Failed to save store: {}").
  std::expected<void, std::string> save(Store& store, const std::string& text,
                                        const std::string& file_name) const;
  // Removes both keys at once; the same texts.
  std::expected<void, std::string> clear(Store& store) const;
  // The stored values; nothing on any problem (missing, not a string, unreadable store).
  std::optional<std::string> text(Store& store) const;
  std::optional<std::string> file_name(Store& store) const;
};

inline constexpr StoredDocument kStoredResume{"resume_text", "resume_file_name"};
inline constexpr StoredDocument kStoredCvTemplate{"cv_template", "cv_template_file_name"};

}  // namespace corvane
